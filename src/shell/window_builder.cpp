/*
 * Gathers a window's settings and hooks, then hands both to the application's core, which creates
 * the window. The setters return the builder so that calls can be chained, and nothing reaches the
 * core before build().
 */
#include "shell/window_builder.hpp"

#include "shell/app_core.hpp"

namespace pemvira::shell {

WindowBuilder::WindowBuilder(AppHandle app, std::string label, const web::Url& url)
    : app_(std::move(app)) {
  spec_.label = std::move(label);
  spec_.url = url.href();
  // Holds unless inner_size() replaces it; the minimum size is left as the spec has it.
  spec_.inner_size = Size{DEFAULT_INNER_WIDTH, DEFAULT_INNER_HEIGHT};
}

WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  spec_.inner_size = Size{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  spec_.min_inner_size = Size{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  // A later call replaces the hook; hooks do not add up.
  hooks_.on_navigation = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::on_page_load(PageLoadHook hook) {
  hooks_.on_page_load = std::move(hook);
  return *this;
}

std::expected<Window, ShellError> WindowBuilder::build() {
  // Checked first, because a handle without a core would be dereferenced below.
  if (!app_.core()) {
    return std::unexpected(ShellError{"the handle belongs to no application"});
  }
  return app_.core()->create_window(spec_, hooks_);
}

}  // namespace pemvira::shell
