// Where each navigation of the main web view goes: the web application stays in the window, except
// its administration area (default browser) and its sign-in start (desktop sign-in); the sign-in
// service stays, except its authorisation endpoint (default browser); everything else goes to the
// default browser when it is a web, mail or telephone address, and nowhere otherwise.
#pragma once

#include "shell/app_handle.hpp"
#include "shell/backend.hpp"
#include "web/url.hpp"

namespace pemvira::app {

// The decision for `url` and, for a refusal, its effect (the opener, the sign-in, the blank-window
// recovery), which deciding does not run: the window's navigation router runs it once it acts.
shell::NavigationDecision decide_navigation(const shell::AppHandle& app, const web::Url& url);

// Decides and acts at once: the effect runs, and the answer is true to let the main web view go
// ahead, false to cancel.
bool allow_navigation(const shell::AppHandle& app, const web::Url& url);

// Moves the main web view to the web application's settings page ("/settings", "client" =
// "desktop"), for a window that has never shown a page. Nothing happens without a main window.
void escape_blank_window(const shell::AppHandle& app);

}  // namespace pemvira::app
