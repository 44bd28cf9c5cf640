// Creating a window with its web view: label, first address, title, sizes and the two hooks.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "shell/app_handle.hpp"
#include "shell/backend.hpp"
#include "web/url.hpp"

namespace pemvira::shell {

// Asked on the main thread about each top-level navigation of the window's web view: the
// decision, and the effect of a refusal, which the hook must not run itself (the window runs it
// once, when the navigation turns out to be its own). A URL that does not parse is cancelled
// before the hook is asked.
using NavigationHook = std::function<NavigationDecision(const web::Url& url)>;
// Told on the main thread when a page of the window's web view starts or finishes loading.
using PageLoadHook = std::function<void(LoadEvent event, std::string_view url)>;

struct WindowHooks {
  NavigationHook on_navigation;  // empty: every navigation proceeds
  PageLoadHook on_page_load;     // empty: nothing is told
};

class WindowBuilder {
 public:
  // A window labelled `label` whose web view loads `url` (a page of the web, not one the
  // application serves).
  WindowBuilder(AppHandle app, std::string label, const web::Url& url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& on_navigation(NavigationHook hook);
  WindowBuilder& on_page_load(PageLoadHook hook);

  // Must run on the main thread. Fails when the label is taken or the platform cannot make it.
  std::expected<Window, ShellError> build();

  // What `build` will ask the backend for (before the shell adds its page scripts).
  const WindowSpec& spec() const { return spec_; }

 private:
  AppHandle app_;
  WindowSpec spec_;
  WindowHooks hooks_;
};

// Defaults of a window whose builder does not set them.
inline constexpr double DEFAULT_INNER_WIDTH = 800;
inline constexpr double DEFAULT_INNER_HEIGHT = 600;

}  // namespace pemvira::shell
