// Whether GTK should draw the window with cairo instead of OpenGL.
//
// GTK 4 draws with OpenGL whenever the display offers it. Without a GPU (virtual desktops, remote
// sessions) that OpenGL is Mesa's software rasteriser, which in a window that only frames a web
// view costs tens of megabytes and a few hundred milliseconds of start-up for nothing visible;
// cairo draws the same window in software directly. This is only about GTK's own drawing: the web
// engine decides for itself how it renders the page.
#pragma once

#include <optional>
#include <string_view>

namespace pemvira::shell::gtk {

// The renderer string of an OpenGL context (GL_RENDERER) names a software rasteriser.
bool is_software_gl_renderer(std::string_view renderer);

// The GTK renderer to ask for ("cairo"), or nothing to leave GTK's own choice.
// user_choice: what the user set for GTK (GSK_RENDERER), if anything; it is always kept.
// gl_renderer: the display's OpenGL renderer string, or nothing when OpenGL is not available (GTK
// then falls back to cairo by itself).
std::optional<std::string_view> gtk_drawing_choice(std::optional<std::string_view> user_choice,
                                                   std::optional<std::string_view> gl_renderer);

}  // namespace pemvira::shell::gtk
