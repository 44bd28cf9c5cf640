#include "shell/server_errors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/media_capture.hpp"

namespace pemvira::shell {
namespace {

using std::chrono::seconds;

constexpr seconds SHORTEST_WAIT{1};

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && space(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && space(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A run of exactly `count` digits at `at`, or nothing.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) {
    return std::nullopt;
  }
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) {
      return std::nullopt;
    }
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// delay-seconds: one or more digits and nothing else; a number too long to matter is "too long".
std::optional<std::uint64_t> delay_seconds(std::string_view text) {
  if (text.empty() || !std::ranges::all_of(text, is_digit)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1'000'000);
  }
  return value;
}

// IMF-fixdate, the form every current server sends: "Sun, 06 Nov 1994 08:49:37 GMT". The two
// obsolete forms are not read; such a value falls back to the retry schedule.
std::optional<std::chrono::sys_seconds> imf_fixdate(std::string_view text) {
  static constexpr std::array<std::string_view, 7> days{"Mon", "Tue", "Wed", "Thu",
                                                        "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> months{
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // 0         1         2
  // 0123456789012345678901234567 8
  // Sun, 06 Nov 1994 08:49:37 GMT
  if (text.size() != 29 || std::ranges::find(days, text.substr(0, 3)) == days.end() ||
      text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
      text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  const auto month = std::ranges::find(months, text.substr(8, 3));
  const auto day = digits(text, 5, 2);
  const auto year = digits(text, 12, 4);
  const auto hour = digits(text, 17, 2);
  const auto minute = digits(text, 20, 2);
  const auto second = digits(text, 23, 2);
  if (month == months.end() || !day || !year || !hour || !minute || !second || *hour > 23 ||
      *minute > 59 || *second > 60) {  // 60: a leap second
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year{*year},
      std::chrono::month{static_cast<unsigned>(month - months.begin() + 1)},
      std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) {
    return std::nullopt;
  }
  return std::chrono::sys_days{date} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
         seconds{*second};
}

}  // namespace

bool is_passing_server_error(int status) {
  return status == 502 || status == 503 || status == 504;
}

bool retries_server_error(int status, std::string_view document, std::string_view app_address) {
  return is_passing_server_error(status) && of_app_origin(document, app_address);
}

std::optional<seconds> retry_after_wait(std::string_view value,
                                        std::chrono::system_clock::time_point now) {
  value = trimmed(value);
  seconds wait;
  if (const auto delay = delay_seconds(value)) {
    wait = seconds{static_cast<seconds::rep>(*delay)};
  } else if (const auto date = imf_fixdate(value)) {
    // Rounded up: a try a fraction of a second early would be answered with the same error.
    wait = std::chrono::ceil<seconds>(*date - now);
  } else {
    return std::nullopt;
  }
  if (wait > LONGEST_RETRY_AFTER) {
    return std::nullopt;
  }
  return std::max(wait, SHORTEST_WAIT);
}

}  // namespace pemvira::shell
