#include <cstdio>
#include <cstdlib>
#include <memory>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/gtk_drawing.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/platform_backend.hpp"

namespace pemvira::shell {

std::unique_ptr<Backend> make_platform_backend(int argc, char** argv) {
  if (!gtk_init_check()) {
    return nullptr;  // no display to open
  }
  // Here the process has no thread yet besides this one, and no window.
  gtk::choose_gtk_drawing();
  // Without its web process extension the window could not decide a page's own navigations
  // before their requests leave: the program does not run with that weaker policy.
  auto extensions = gtk::find_web_process_extensions();
  if (!extensions) {
    std::fprintf(stderr, "failed to start PEMVIRA desktop shell: %s\n", extensions.error().c_str());
    std::fflush(stderr);
    std::exit(101);
  }
  return std::make_unique<gtk::GtkBackend>(argc, argv, std::make_unique<gtk::GateHub>(*extensions));
}

}  // namespace pemvira::shell
