#include "shell/server_errors.hpp"

#include <chrono>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "shell/page_recovery.hpp"

namespace pemvira::shell {
namespace {

using std::chrono::seconds;

TEST(ServerErrors, OnlyAProxyWithoutItsApplicationIsRetried) {
  constexpr std::string_view app = "https://app.pemvira.test/?client=desktop";
  struct Case {
    int status;
    std::string_view document;
    bool retried;
  };
  const Case cases[] = {
      {502, "https://app.pemvira.test/?client=desktop", true},
      {503, "https://app.pemvira.test/settings?client=desktop", true},
      {504, "https://app.pemvira.test:443/home", true},
      // The application's own answers are its pages.
      {200, "https://app.pemvira.test/", false},
      {404, "https://app.pemvira.test/missing", false},
      {500, "https://app.pemvira.test/", false},
      {501, "https://app.pemvira.test/", false},
      {505, "https://app.pemvira.test/", false},
      {429, "https://app.pemvira.test/", false},
      // Another origin's error page is that site's.
      {503, "https://pemvira.auth.example.test/login", false},
      {503, "http://app.pemvira.test/", false},
      {503, "https://app.pemvira.test:8443/", false},
      {503, "https://app.pemvira.test.example/", false},
      {503, "not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retries_server_error(c.status, c.document, app), c.retried)
        << c.status << " " << c.document;
  }
}

TEST(ServerErrors, RetryAfterIsHonouredUpToAMinute) {
  // Sun, 06 Nov 1994 08:49:37 GMT, and a quarter second past it.
  const std::chrono::system_clock::time_point now =
      std::chrono::sys_days{std::chrono::year{1994} / 11 / 6} + std::chrono::hours{8} +
      std::chrono::minutes{49} + seconds{37};
  struct Case {
    std::string_view value;
    std::optional<seconds> wait;
  };
  const Case cases[] = {
      {"3", seconds{3}},
      {" 3\t", seconds{3}},  // optional white space around a field value
      {"60", seconds{60}},
      {"0060", seconds{60}},
      {"1", seconds{1}},
      {"0", seconds{1}},  // never a tight loop
      {"61", std::nullopt},
      {"3600", std::nullopt},
      {"99999999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+3", std::nullopt},
      {"3.5", std::nullopt},
      {"3 s", std::nullopt},
      {"0x10", std::nullopt},
      {"soon", std::nullopt},
      // HTTP dates (IMF-fixdate)
      {"Sun, 06 Nov 1994 08:49:47 GMT", seconds{10}},
      {"Sun, 06 Nov 1994 08:50:37 GMT", seconds{60}},
      {"Sun, 06 Nov 1994 08:50:38 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT", seconds{1}},
      {"Sat, 05 Nov 1994 08:49:37 GMT", seconds{1}},  // already past
      {"Mon, 07 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Wed, 31 Dec 1994 23:59:59 GMT", std::nullopt},
      {"Tue, 01 Jan 2030 00:00:00 GMT", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:40 GMT", std::nullopt},  // no such day
      {"Sun, 06 Nov 1994 24:49:40 GMT", std::nullopt},
      {"Sun, 06 nov 1994 08:49:40 GMT", std::nullopt},  // names are case-sensitive
      {"Sun, 06 Nov 1994 08:49:40 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:40 GMT", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:40 GMT", std::nullopt},  // obsolete forms are not read
      {"Sun Nov  6 08:49:40 1994", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(retry_after_wait(c.value, now), c.wait) << '"' << c.value << '"';
  }
  // A fraction of a second left over rounds the wait up, never down to a try that comes early.
  EXPECT_EQ(retry_after_wait("Sun, 06 Nov 1994 08:49:47 GMT", now + std::chrono::milliseconds{250}),
            seconds{10});
}

TEST(ServerErrors, AnAskedWaitTakesThePlaceOfOneStepOfTheSchedule) {
  RetrySchedule schedule;
  schedule.failed();
  EXPECT_EQ(schedule.next_delay(seconds{3}), seconds{3});
  EXPECT_EQ(schedule.next_delay(), seconds{5});  // the schedule goes on where it was
  EXPECT_EQ(schedule.next_delay(std::nullopt), seconds{10});
  EXPECT_EQ(schedule.next_delay(seconds{45}), seconds{45});
  EXPECT_EQ(schedule.next_delay(), seconds{60});
  schedule.loaded();
  schedule.failed();
  EXPECT_EQ(schedule.next_delay(), seconds{2});
}

}  // namespace
}  // namespace pemvira::shell
