/*
 * Turns an OpenGL renderer string into a GTK renderer name: a string that contains a known
 * software driver's name gives "cairo", anything else gives nothing.
 */
#include "shell/gtk/gtk_drawing_choice.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pemvira::shell::gtk {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_software_gl_renderer(std::string_view renderer) {
  // Mesa's software drivers: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", and the classic
  // "Software Rasterizer" / swrast.
  static constexpr std::array<std::string_view, 4> kSoftware = {"llvmpipe", "softpipe", "swrast",
                                                                "software rasterizer"};
  const std::string name = lower(renderer);
  // The entries must stay lowercase, since name is: "Software Rasterizer" matches only that way.
  return std::ranges::any_of(kSoftware, [&](std::string_view s) { return name.contains(s); });
}

std::optional<std::string_view> gtk_drawing_choice(std::optional<std::string_view> user_choice,
                                                   std::optional<std::string_view> gl_renderer) {
  // An empty choice counts as none, so the renderer string still decides.
  if (user_choice && !user_choice->empty()) {
    return std::nullopt;
  }
  if (gl_renderer && is_software_gl_renderer(*gl_renderer)) {
    return "cairo";
  }
  return std::nullopt;
}

}  // namespace pemvira::shell::gtk
