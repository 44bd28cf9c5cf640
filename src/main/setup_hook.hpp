// The set-up hook: once the event loop is ready, the main window opens on the web application and
// the URLs of the program's URL scheme start reaching the sign-in handshake.
#pragma once

#include <expected>
#include <functional>

#include "shell/app_handle.hpp"
#include "shell/backend.hpp"
#include "web/url.hpp"

namespace pemvira::app {

inline constexpr char MAIN_WINDOW_LABEL[] = "main";
inline constexpr char MAIN_WINDOW_TITLE[] = "PEMVIRA";
inline constexpr double MAIN_WINDOW_WIDTH = 1280;
inline constexpr double MAIN_WINDOW_HEIGHT = 860;
inline constexpr double MAIN_WINDOW_MIN_WIDTH = 880;
inline constexpr double MAIN_WINDOW_MIN_HEIGHT = 600;

// What the hook wires in. Start-up passes the program's own functions (app_base_url,
// decide_navigation, handle_callback); tests pass their own.
struct SetupParts {
  std::function<web::Url()> base_url;
  // The navigation policy's decision and its effect, which the window runs when it acts.
  std::function<shell::NavigationDecision(const shell::AppHandle&, const web::Url&)>
      decide_navigation;
  std::function<void(const shell::AppHandle&, const web::Url&)> handle_callback;
};

// The main window's first address: a copy of `base` with "client" = "desktop" appended after any
// query it already carries.
web::Url main_window_url(const web::Url& base);

// The set-up hook's steps, in order: base URL, main window (with the navigation hook and the
// page-load hook, which sets PAGE_EVER_LOADED), the URL-scheme listener, then the URLs that
// arrived before it. An error only when the main window cannot be created.
std::expected<void, shell::ShellError> run_setup(const shell::AppHandle& app,
                                                 const SetupParts& parts);

}  // namespace pemvira::app
