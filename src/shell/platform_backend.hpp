// The backend of the platform the program is built for (GTK 4 + WebKitGTK on Linux, AppKit +
// WKWebView on macOS). Declared here, defined by the one backend the build links in, so that
// start-up never names a backend.
#pragma once

#include <memory>

#include "shell/backend.hpp"

namespace pemvira::shell {

// The platform's backend, set up from the process arguments; nullptr when the platform cannot be
// initialised (for example, no display), which makes building the application fail.
std::unique_ptr<Backend> make_platform_backend(int argc, char** argv);

}  // namespace pemvira::shell
