// What the OpenGL renderer probe found on a display, kept between starts so that a start on the
// same display and the same graphics devices needs no probe (see gtk_drawing.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pemvira::shell::gtk {

struct RendererRecord {
  std::string display;  // the display's name, as GDK gives it (":0", "wayland-0")
  std::string devices;  // the machine's graphics devices and their drivers (gtk_drawing.cpp)
  std::optional<std::string> renderer;  // GL_RENDERER, or nothing when there was no OpenGL
  friend bool operator==(const RendererRecord&, const RendererRecord&) = default;
};

// One "key=value" line per field, the renderer line left out when there was no OpenGL. Nothing
// when a field holds a line break (such a record could not be read back).
std::optional<std::string> format_renderer_record(const RendererRecord& record);

// The record that format_renderer_record wrote; nothing for any other text.
std::optional<RendererRecord> parse_renderer_record(std::string_view text);

// The renderer that `kept` holds for this display and these devices: nothing when it was made for
// another display or other devices (the probe must run), otherwise the renderer it found, which
// may itself be "no OpenGL".
std::optional<std::optional<std::string>> kept_renderer(const std::optional<RendererRecord>& kept,
                                                        std::string_view display,
                                                        std::string_view devices);

}  // namespace pemvira::shell::gtk
