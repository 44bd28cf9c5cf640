// The standard's own cases: URL parsing, domain to ASCII, and the pathname setter.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "web/tools/json_text.hpp"
#include "web/url.hpp"

namespace pemvira::web {
namespace {

using nlohmann::json;

// Cases whose expected result needs a newer Unicode version than the system's ICU ships. Each
// is still run: it must fail as described, so that an ICU upgrade that fixes it is noticed.
struct KnownGap {
  // Name of the data file the case is in, spelled as the test passes it to run_cases; an entry
  // counts only while that file is run.
  std::string file;
  // Compared byte for byte with the case's decoded "input", so two cases sharing one character,
  // such as U+1E9E alone and before ".foo.com", need an entry each.
  std::string input;
  std::string reason;
};
// Built on first use and kept until the program ends, so callers may hold references to its
// entries.
const std::vector<KnownGap>& known_gaps() {
  // ICU 72 carries the IDNA mapping table of Unicode 15.0; later tables changed these.
  static const std::vector<KnownGap> gaps = {
      {"toascii.json", "look\u180Eout.net",
       "U+180E MONGOLIAN VOWEL SEPARATOR: disallowed in the Unicode 15.0 IDNA table, ignored in "
       "later ones"},
      {"toascii.json", "look\u206Bout.net",
       "U+206B ACTIVATE SYMMETRIC SWAPPING: disallowed in the Unicode 15.0 IDNA table, ignored in "
       "later ones"},
      {"toascii.json", "\u04C0.com",
       "U+04C0 CYRILLIC LETTER PALOCHKA: disallowed in the Unicode 15.0 IDNA table, mapped to "
       "U+04CF in later ones"},
      {"toascii.json", "\U0002F868.com",
       "U+2F868 CJK COMPATIBILITY IDEOGRAPH: disallowed in the Unicode 15.0 IDNA table, mapped to "
       "U+36FC in later ones"},
      {"toascii.json", "\u2183.com",
       "U+2183 ROMAN NUMERAL REVERSED ONE HUNDRED: disallowed in the Unicode 15.0 IDNA table, "
       "mapped to U+2184 in later ones"},
      {"toascii.json", "\u1E9E.com",
       "U+1E9E LATIN CAPITAL LETTER SHARP S: mapped to \"ss\" in the Unicode 15.0 IDNA table, to "
       "U+00DF in later ones"},
      {"toascii.json", "\u1E9E.foo.com", "U+1E9E, as above"},
  };
  return gaps;
}

// Both fields must match, so the same input in another data file is still treated as an ordinary
// case.
bool is_known_gap(const std::string& file, const std::string& input) {
  for (const auto& gap : known_gaps()) {
    if (gap.file == file && gap.input == input) {
      return true;
    }
  }
  return false;
}

// A data file that can't be opened leaves the text empty, and json::parse throws on text that
// isn't JSON, so a wrong directory fails the test instead of passing with no cases.
json load(const std::string& name) {
  std::ifstream in(std::string(PEMVIRA_CONFORMANCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  // The replacement has to come before parsing: the data may escape half of a surrogate pair,
  // which has no UTF-8 form and which json::parse rejects with an exception.
  return json::parse(tools::replace_lone_surrogates(text.str()));
}

// Maps a key of the JSON data to the method that answers it. mismatch passes only names from
// kGetters, so a name added there needs a branch here.
std::string getter(const Url& url, const std::string& name) {
  if (name == "href")
    return url.href();
  if (name == "origin")
    return url.origin();
  if (name == "protocol")
    return url.protocol();
  if (name == "username")
    return url.username();
  if (name == "password")
    return url.password();
  if (name == "host")
    return url.host();
  if (name == "hostname")
    return url.hostname();
  if (name == "port")
    return url.port();
  if (name == "pathname")
    return url.pathname();
  if (name == "search")
    return url.search();
  if (name == "hash")
    return url.hash();
  // Marks the running test as failed without stopping it; the empty string merely lets the caller
  // carry on.
  ADD_FAILURE() << "unknown getter " << name;
  return {};
}

// The order decides which difference is reported: with "href" first, a case that names it usually
// shows the whole URL in its message.
const std::vector<std::string> kGetters = {"href",     "origin", "protocol", "username",
                                           "password", "host",   "hostname", "port",
                                           "pathname", "search", "hash"};

// Compares each getter the case names; returns a description of the first mismatch, or "".
std::string mismatch(const Url& url, const json& expected) {
  for (const auto& name : kGetters) {
    // A case may name only some getters, and the rest go unchecked. The test is also needed
    // because operator[] on a const json requires the key to exist.
    if (expected.contains(name)) {
      const std::string actual = getter(url, name);
      if (actual != expected[name].get<std::string>()) {
        return name + " is \"" + actual + "\", expected \"" + expected[name].get<std::string>() +
               "\"";
      }
    }
  }
  return {};
}

// Runs `check` (returning "" on success) over a file's cases and reports failures and stale gaps.
template <typename Check>
void run_cases(const std::string& file, const json& cases, Check check) {
  // Holds the inputs of listed gaps that did fail, so the loop at the end can tell which entries
  // no longer do.
  std::set<std::string> gap_failed;
  int run = 0;
  for (const auto& item : cases) {
    if (!item.is_object()) {
      continue;  // a comment
    }
    ++run;
    // Every object in the data must carry "input"; data without it has to be given one before it
    // gets here.
    const std::string input = item["input"].get<std::string>();
    const std::string problem = check(item);
    // A listed gap is never reported here, whichever way it went. If its check returned "",
    // nothing is stored and the last loop reports the entry.
    if (is_known_gap(file, input)) {
      if (!problem.empty()) {
        gap_failed.insert(input);
      }
      continue;
    }
    // EXPECT rather than ASSERT, so one failing case doesn't hide those after it. The base is
    // added to the message only when it is a string, since it may be absent or null.
    EXPECT_EQ(problem, "") << file << ": input \"" << input << "\""
                           << (item.contains("base") && item["base"].is_string()
                                   ? " with base \"" + item["base"].get<std::string>() + "\""
                                   : std::string());
  }
  // Without this, a file holding only comments, or a section that is missing, would pass without
  // checking anything.
  EXPECT_GT(run, 0) << file << " holds no cases";
  for (const auto& gap : known_gaps()) {
    if (gap.file == file) {
      EXPECT_TRUE(gap_failed.contains(gap.input))
          << file << ": known gap \"" << gap.input << "\" passes now; remove it from the list";
    }
  }
}

TEST(UrlConformance, ParsesEveryCaseOfUrlTestData) {
  run_cases("urltestdata.json", load("urltestdata.json"), [](const json& item) -> std::string {
    const auto input = item["input"].get<std::string>();
    // A null base means the input is parsed on its own; "base" must be present because item is
    // const.
    const bool has_base = item["base"].is_string();
    const auto url =
        has_base ? Url::parse(input, item["base"].get<std::string>()) : Url::parse(input);
    // Only failing cases need the key; when it is absent, the input is expected to parse.
    const bool should_fail = item.value("failure", false);
    if (should_fail) {
      return url ? "parsed as \"" + url->href() + "\", expected failure" : "";
    }
    if (!url) {
      return "failed: " + url.error().message;
    }
    std::string problem = mismatch(*url, item);
    // Each result is also a fixed point of parsing and serialising.
    if (problem.empty()) {
      // No base is passed, because a serialised URL is absolute. This runs only when the getters
      // agreed, so it can't replace an earlier mismatch message.
      const auto again = Url::parse(url->href());
      if (!again || again->href() != url->href()) {
        problem = "href does not parse back to itself";
      }
    }
    return problem;
  });
}

TEST(UrlConformance, ConvertsEveryDomainOfToAsciiData) {
  run_cases("toascii.json", load("toascii.json"), [](const json& item) -> std::string {
    const auto input = item["input"].get<std::string>();
    // The https scheme sends the input through domain to ASCII, and "/x" gives the path a known
    // value to check afterwards.
    const auto url = Url::parse("https://" + input + "/x");
    if (item["output"].is_null()) {
      return url ? "host became \"" + url->hostname() + "\", expected failure" : "";
    }
    if (!url) {
      return "failed: " + url.error().message;
    }
    const auto expected = item["output"].get<std::string>();
    // The three checks together show that the whole input was taken as the host. An input "a:81"
    // would give hostname "a" but host "a:81", and "a/b" would give pathname "/b/x".
    if (url->hostname() != expected || url->host() != expected || url->pathname() != "/x") {
      return "host became \"" + url->hostname() + "\", expected \"" + expected + "\"";
    }
    return {};
  });
}

TEST(UrlConformance, SetsEveryPathnameOfSettersData) {
  // Copied out by value, since the document that load returns is a temporary. If "pathname" is
  // missing this yields null, which has no items, and run_cases then fails on its count.
  json cases = load("setters_tests.json")["pathname"];
  // The shared runner reports by "input"; a setter case is known by its href and new value.
  for (auto& item : cases) {
    if (item.is_object()) {
      // Written into the copy, hence the non-const reference in the loop. A known gap for this
      // file would have to use the same joined form, href, " <- ", then new value.
      item["input"] =
          item["href"].get<std::string>() + " <- " + item["new_value"].get<std::string>();
    }
  }
  run_cases("setters_tests.json", cases, [](const json& item) -> std::string {
    auto url = Url::parse(item["href"].get<std::string>());
    if (!url) {
      return "href does not parse";
    }
    url->set_pathname(item["new_value"].get<std::string>());
    // "expected" can name getters other than pathname, so a setter that disturbs another part of
    // the URL is caught too.
    return mismatch(*url, item["expected"]);
  });
}

}  // namespace
}  // namespace pemvira::web
