/*
 * Runs tables of plain values through the rules for downloads: whether a frame's request may
 * become one, whether a page may start one, what file name is offered and how that name avoids
 * those already present. The first two rules compare origins, so scheme, host and port all count
 * while path and query do not. The two naming rules are tested apart, and the check for taken
 * names is passed in as a function, so no test touches the disk.
 */
#include "shell/downloads.hpp"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace pemvira::shell {
namespace {

// Unwraps the parse result without checking it, so pass only addresses that are known to parse.
web::Url url(std::string_view text) {
  return web::Url::parse(text).value();
}

// Two conditions must both hold: the file has the application's origin and the fetch metadata says
// exactly "same-origin". Rows two to four keep a good address and vary the metadata; the rows for
// other.example and port 8443 do the reverse.
TEST(Downloads, AFramesDownloadOnlyWhenADocumentOfTheApplicationStartedIt) {
  const web::Url app = url("https://app.example/?client=desktop");
  struct Case {
    std::string_view download;
    std::string_view fetch_site;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.example/files/minutes.txt", "same-origin", true},
      // A frame of another origin (or of the same site) fetching the application's file.
      {"https://app.example/files/minutes.txt", "cross-site", false},
      {"https://app.example/files/minutes.txt", "same-site", false},
      {"https://app.example/files/minutes.txt", "", false},
      // Another origin's file, however it was started; no fetch metadata at all.
      {"https://other.example/minutes.txt", "same-origin", false},
      {"https://app.example:8443/minutes.txt", "same-origin", false},
      {"data:application/octet-stream,x", "", false},
      {"blob:https://app.example/6b3f0c1e", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_download_allowed(url(c.download), c.fetch_site, app), c.allowed)
        << c.download << " " << c.fetch_site;
  }
}

// Both the page and the download are judged. A blob: address carries its origin inside it, so the
// one from other.example fails even from the application's page. A data: address names no origin,
// so the page alone decides: allowed from own_page, refused from other.example.
TEST(Downloads, OnlyTheApplicationsOwnFromItsOwnPages) {
  const web::Url app = url("https://app.example/?client=desktop");
  const std::optional<web::Url> own_page = url("https://app.example/meetings/1");
  struct Case {
    std::string_view download;
    std::optional<web::Url> page;
    bool allowed;
  };
  const Case cases[] = {
      {"https://app.example/files/minutes.txt", own_page, true},
      {"blob:https://app.example/6b3f0c1e-1c1a-4c5e-9f6e-000000000000", own_page, true},
      {"data:text/plain;base64,aGk=", own_page, true},
      {"https://other.example/minutes.txt", own_page, false},  // a link of another origin
      {"blob:https://other.example/6b3f0c1e", own_page, false},
      {"http://app.example/files/minutes.txt", own_page, false},
      {"https://app.example:8443/files/minutes.txt", own_page, false},
      {"https://app.example/files/minutes.txt", url("https://other.example/"), false},
      {"data:text/plain,hi", url("https://other.example/"), false},    // another origin's page
      {"https://app.example/files/minutes.txt", std::nullopt, false},  // no page to speak for it
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_allowed(url(c.download), c.page, app), c.allowed)
        << c.download << " from " << (c.page ? c.page->href() : "no page");
  }
  // The scheme alone marks these addresses as downloads; an https address does not count, even
  // when its path ends like a file.
  EXPECT_TRUE(is_download_address(url("blob:https://app.example/x")));
  EXPECT_TRUE(is_download_address(url("data:,x")));
  EXPECT_FALSE(is_download_address(url("https://app.example/x.pdf")));
}

// Only the part after the last slash or backslash survives, without control characters, leading
// dots, or trailing dots and spaces. So "../../.bashrc" becomes ".bashrc" and then "bashrc", while
// "dir/" and ".." leave nothing and get the fallback "download".
TEST(Downloads, SuggestedNamesStayInsideTheFolder) {
  struct Case {
    std::string_view suggested, expected;
  };
  const Case cases[] = {
      {"minutes.txt", "minutes.txt"},
      {"議事録 2026-12-16.txt", "議事録 2026-12-16.txt"},
      {"../../.bashrc", "bashrc"},
      {"..\\..\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"a\nb\tc\x7f.txt", "abc.txt"},
      {"report.pdf. . ", "report.pdf"},
      {"..", "download"},
      {"", "download"},
      {"dir/", "download"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_download_name(c.suggested), c.expected) << c.suggested;
  }
}

// The rows depend on their order, since each chosen name is taken for the rows after it. The third
// "minutes.txt" finds both the plain name and "(1)" taken and gets "(2)". A leading dot starts no
// extension, so the number goes after ".profile".
TEST(Downloads, NamesAreMadeUniqueBeforeTheExtension) {
  std::set<std::string> present;
  // Captured by reference so that it sees the names inserted later in the loop.
  const auto taken = [&present](const std::string& name) { return present.contains(name); };
  struct Case {
    std::string name, expected;
  };
  const Case cases[] = {
      {"minutes.txt", "minutes.txt"},     {"minutes.txt", "minutes (1).txt"},
      {"minutes.txt", "minutes (2).txt"}, {"README", "README"},
      {"README", "README (1)"},           {".profile", ".profile"},
      {".profile", ".profile (1)"},
  };
  for (const auto& c : cases) {
    const std::string chosen = unique_download_name(c.name, taken);
    EXPECT_EQ(chosen, c.expected);
    present.insert(chosen);
  }
}

}  // namespace
}  // namespace pemvira::shell
