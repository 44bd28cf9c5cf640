// Desktop sign-in through the system browser: the page's sign-in start is sent to the default
// browser with a challenge, and the code that comes back through the URL scheme is exchanged in
// the main web view together with the verifier.
#pragma once

#include "shell/app_handle.hpp"
#include "web/url.hpp"

namespace pemvira::app {

// Starts a sign-in for the intercepted navigation to the sign-in start path: remembers a new
// verifier in PendingLogin and opens the URL, extended by "client" = "desktop" and
// "app_challenge", in the default browser. Always false: the navigation hook's "cancel".
bool start_login(const shell::AppHandle& app, const web::Url& url);

// Completes the pending sign-in with a "pemvira:" URL carrying "code": the main web view goes to
// the exchange path with the code and the verifier, and the main window is focused. Any other
// URL, or a callback with nothing pending, changes nothing. Reports nothing.
void handle_callback(const shell::AppHandle& app, const web::Url& url);

}  // namespace pemvira::app
