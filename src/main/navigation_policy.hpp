// Where each navigation of the main web view goes: the web application stays in the window, except
// its administration area (default browser) and its sign-in start (desktop sign-in); the sign-in
// service stays, except its authorisation endpoint (default browser); everything else goes to the
// default browser when it is a web, mail or telephone address, and nowhere otherwise.
#pragma once

#include "shell/app_handle.hpp"
#include "web/url.hpp"

namespace pemvira::app {

// The navigation hook's answer for `url`: true lets the main web view go ahead, false cancels.
bool allow_navigation(const shell::AppHandle& app, const web::Url& url);

// What allow_navigation answers for `url`, without acting on it (no opener, no sign-in, no
// recovery): the window asks it before it knows whether a navigation is its own.
bool navigation_stays(const web::Url& url);

// Moves the main web view to the web application's settings page ("/settings", "client" =
// "desktop"), for a window that has never shown a page. Nothing happens without a main window.
void escape_blank_window(const shell::AppHandle& app);

}  // namespace pemvira::app
