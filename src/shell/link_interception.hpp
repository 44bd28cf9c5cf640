// The opener's page script: link clicks meant for a new window go to the default browser.
#pragma once

#include <string_view>

namespace pemvira::shell {

// The script's text (js/link_interception.js, embedded at build time).
std::string_view link_interception_script();

}  // namespace pemvira::shell
