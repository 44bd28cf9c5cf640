// Picks how GTK draws the application's windows (see gtk_drawing_choice.hpp for why).
#pragma once

#include <optional>
#include <string>

#include <gdk/gdk.h>

namespace pemvira::shell::gtk {

// The renderer string (GL_RENDERER) of an OpenGL context made the way GTK makes its own on this
// display, or nothing when the display offers no OpenGL.
std::optional<std::string> display_gl_renderer(GdkDisplay* display);

// Sets GSK_RENDERER to cairo when the display's OpenGL is a software rasteriser, unless the user
// set it. The renderer comes from the probe above, or, on a later start on the same display with
// the same graphics devices, from what that probe found then (kept in the user's cache folder; a
// hardware renderer taken from there is checked against the display's renderer string once the
// loop is idle, and a change holds from the next start).
// Call after GTK is initialised and before the first window is shown, while the process has no
// other thread that reads the environment: GTK reads GSK_RENDERER when it draws its first window.
void choose_gtk_drawing();

}  // namespace pemvira::shell::gtk
