// Answers of the web application that say its server is there but cannot serve the page for a
// moment: a proxy or load balancer whose application is down or being deployed. The window treats
// them like an unreachable server (native notice, retried by itself) instead of showing the
// proxy's error text as if it were the application. The backends ask these; the rules live here.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace pemvira::shell {

// 502 Bad Gateway, 503 Service Unavailable and 504 Gateway Timeout: what a proxy answers while the
// application behind it is away. Any other status (404, 500, ...) comes with the application's
// own page and is shown as it is.
bool is_passing_server_error(int status);

// Whether a main-frame document answered with `status` from `document` is retried: a passing
// server error of the web application, whose origin is that of `app_address` (the window's start
// address). Another site's error page is that site's business.
bool retries_server_error(int status, std::string_view document, std::string_view app_address);

// The longest wait that a server may ask for with Retry-After; a longer one is not waited out
// (the user would face the notice for minutes), the retry schedule is followed instead.
inline constexpr std::chrono::seconds LONGEST_RETRY_AFTER{60};

// The wait that a Retry-After header value asks for, as delay-seconds ("120") or as an HTTP date
// in the preferred form ("Sun, 06 Nov 1994 08:49:37 GMT", taken against `now`); nothing when the
// value is missing, malformed, in another date form or asks for more than LONGEST_RETRY_AFTER.
// A wait of zero, or a date already past, gives one second, so that a server that always says 0
// is not asked again in a tight loop.
std::optional<std::chrono::seconds> retry_after_wait(std::string_view value,
                                                     std::chrono::system_clock::time_point now);

}  // namespace pemvira::shell
