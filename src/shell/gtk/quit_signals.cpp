/*
 * Hooks SIGTERM and SIGINT into the GLib main loop and runs one callback for either, until
 * destruction removes both sources.
 */
#include "shell/gtk/quit_signals.hpp"

#include <glib-unix.h>

#include <csignal>
#include <utility>

namespace pemvira::shell::gtk {

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
  for (int signal : {SIGTERM, SIGINT}) {
    sources_.push_back(g_unix_signal_add(signal, &QuitOnSignals::on_signal, this));
  }
}

QuitOnSignals::~QuitOnSignals() {
  for (guint source : sources_) {
    g_source_remove(source);
  }
}

gboolean QuitOnSignals::on_signal(gpointer self) {
  static_cast<QuitOnSignals*>(self)->quit_();
  // Keeps the source installed, so a repeated signal calls quit_ again and the destructor's ids
  // stay valid.
  return G_SOURCE_CONTINUE;
}

}  // namespace pemvira::shell::gtk
