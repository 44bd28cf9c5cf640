#include "shell/gtk/gtk_drawing.hpp"

#include <cstdlib>
#include <string_view>

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/gtk_drawing_choice.hpp"

namespace pemvira::shell::gtk {

std::optional<std::string> display_gl_renderer(GdkDisplay* display) {
  GError* error = nullptr;
  auto context = GObjectRef<GdkGLContext>::adopt(gdk_display_create_gl_context(display, &error));
  if (!context || !gdk_gl_context_realize(context.get(), &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gdk_gl_context_make_current(context.get());
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  std::optional<std::string> name;
  if (renderer != nullptr) {
    name = renderer;
  }
  gdk_gl_context_clear_current();
  return name;
}

void choose_gtk_drawing() {
  const char* user_choice = std::getenv("GSK_RENDERER");
  if (user_choice != nullptr && *user_choice != '\0') {
    return;  // the user's own choice for GTK, and no probe to pay for
  }
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return;
  }
  const auto renderer = display_gl_renderer(display);
  if (const auto choice = gtk_drawing_choice(std::nullopt, renderer)) {
    g_setenv("GSK_RENDERER", std::string(*choice).c_str(), TRUE);
  }
}

}  // namespace pemvira::shell::gtk
