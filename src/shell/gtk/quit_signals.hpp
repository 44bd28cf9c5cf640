// SIGTERM and SIGINT end the event loop as an ordinary quit does, so that the process ends with
// status 0 and whatever the program does at the loop's end runs for them too (the desktop's
// session manager, `kill` and Ctrl+C in a terminal all send one). GLib delivers them on the main
// thread; while no instance exists, the signals keep their default action.
#pragma once

#include <functional>
#include <vector>

#include <glib.h>

namespace pemvira::shell::gtk {

class QuitOnSignals {
 public:
  explicit QuitOnSignals(std::function<void()> quit);
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  static gboolean on_signal(gpointer self);

  std::function<void()> quit_;
  std::vector<guint> sources_;
};

}  // namespace pemvira::shell::gtk
