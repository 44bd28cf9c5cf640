#include <memory>

#include <gtk/gtk.h>

#include "shell/gtk/gtk_backend.hpp"
#include "shell/gtk/gtk_drawing.hpp"
#include "shell/platform_backend.hpp"

namespace pemvira::shell {

std::unique_ptr<Backend> make_platform_backend(int argc, char** argv) {
  if (!gtk_init_check()) {
    return nullptr;  // no display to open
  }
  // Here the process has no thread yet besides this one, and no window.
  gtk::choose_gtk_drawing();
  return std::make_unique<gtk::GtkBackend>(argc, argv);
}

}  // namespace pemvira::shell
