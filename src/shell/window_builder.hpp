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

// Asked on the main thread before each top-level navigation of the window's web view; false
// cancels it. A URL that does not parse is cancelled before the hook is asked.
using NavigationHook = std::function<bool(const web::Url& url)>;
// Asked on the main thread before the backend knows whether a navigation is the window's own or an
// embedded frame's: whether the navigation hook would let it proceed. It must not act (open
// nothing, start nothing); the navigation hook is asked as well once the navigation turns out to
// be the window's own and is refused.
using NavigationPreview = std::function<bool(const web::Url& url)>;
// Told on the main thread when a page of the window's web view starts or finishes loading.
using PageLoadHook = std::function<void(LoadEvent event, std::string_view url)>;

struct WindowHooks {
  NavigationHook on_navigation;  // empty: every navigation proceeds
  // Empty with a navigation hook: no navigation is known to proceed before the hook is asked.
  NavigationPreview preview_navigation;
  PageLoadHook on_page_load;  // empty: nothing is told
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
  WindowBuilder& preview_navigation(NavigationPreview preview);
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
