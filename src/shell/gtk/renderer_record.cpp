/*
 * Turns a probe record into key=value lines and back, and decides whether a kept record still
 * applies. Formatting refuses line breaks that parsing could not restore. kept_renderer compares
 * display and devices before it hands out the renderer.
 */
#include "shell/gtk/renderer_record.hpp"

#include <ranges>

namespace pemvira::shell::gtk {
namespace {

constexpr std::string_view kDisplay = "display=";
constexpr std::string_view kDevices = "devices=";
constexpr std::string_view kRenderer = "renderer=";

bool one_line(std::string_view text) {
  return !text.contains('\n') && !text.contains('\r');
}

}  // namespace

std::optional<std::string> format_renderer_record(const RendererRecord& record) {
  if (!one_line(record.display) || !one_line(record.devices) ||
      (record.renderer && !one_line(*record.renderer))) {
    return std::nullopt;
  }
  std::string text;
  text.append(kDisplay).append(record.display).append("\n");
  text.append(kDevices).append(record.devices).append("\n");
  if (record.renderer) {
    text.append(kRenderer).append(*record.renderer).append("\n");
  }
  return text;
}

std::optional<RendererRecord> parse_renderer_record(std::string_view text) {
  if (!text.ends_with('\n')) {
    return std::nullopt;  // cut short
  }
  // Otherwise the split would yield an empty last part, which matches no key and would fail the
  // whole text.
  text.remove_suffix(1);
  std::optional<std::string> display;
  std::optional<std::string> devices;
  std::optional<std::string> renderer;
  for (const auto part : std::views::split(text, '\n')) {
    const std::string_view line(part.begin(), part.end());
    auto take = [&](std::string_view key, std::optional<std::string>& field) {
      // A repeated key is refused too: a second display= line finds its field filled, matches no
      // other key, and the parse gives nothing. The order of the lines is not checked.
      if (!line.starts_with(key) || field) {
        return false;
      }
      field = std::string(line.substr(key.size()));
      return true;
    };
    if (!take(kDisplay, display) && !take(kDevices, devices) && !take(kRenderer, renderer)) {
      return std::nullopt;
    }
  }
  if (!display || !devices) {
    return std::nullopt;
  }
  return RendererRecord{std::move(*display), std::move(*devices), std::move(renderer)};
}

std::optional<std::optional<std::string>> kept_renderer(const std::optional<RendererRecord>& kept,
                                                        std::string_view display,
                                                        std::string_view devices) {
  if (!kept || kept->display != display || kept->devices != devices) {
    return std::nullopt;
  }
  // This gets wrapped in the outer optional, so an empty renderer comes back as a present answer,
  // "no OpenGL", and not as a missing record.
  return kept->renderer;
}

}  // namespace pemvira::shell::gtk
