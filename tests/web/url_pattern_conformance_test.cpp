// The URL Pattern Standard's own cases (web-platform-tests) for patterns written as constructor
// strings. Cases outside that scope, or beyond what std::regex can express, are listed with their
// reason and counted; every other case must pass.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

#include "web/tools/json_text.hpp"
#include "web/url.hpp"
#include "web/url_pattern.hpp"

namespace pemvira::web {
namespace {

using nlohmann::json;

// The order is shared with component_pattern's indexes and with the components array of a match
// result, so all three have to change together.
const char* const kComponents[8] = {"protocol", "username", "password", "hostname",
                                    "port",     "pathname", "search",   "hash"};

json load_cases() {
  std::ifstream in(std::string(PEMVIRA_CONFORMANCE_DIR) + "/urlpatterntestdata.json");
  std::stringstream text;
  text << in.rdbuf();
  // Throws when the text isn't JSON, as with a file that couldn't be opened, and so fails the
  // calling test.
  return json::parse(tools::replace_lone_surrogates(text.str()));
}

// Why a case is not run, or std::nullopt when it is.
std::optional<std::string> out_of_scope(const json& entry) {
  const json& pattern = entry["pattern"];
  // The emptiness check comes first because element 0 of an empty array must not be read. A
  // pattern with no arguments is therefore counted under this reason too.
  if (pattern.empty() || !pattern[0].is_string()) {
    return "pattern given as a dictionary of components: the program writes its patterns as "
           "constructor strings";
  }
  // Later elements may be a base URL, which is a string, or an options object. Once this loop
  // passes, every element is a string, which the get<std::string>() calls in check_case rely on.
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (!pattern[i].is_string()) {
      return "pattern options (ignoreCase): the program's patterns take no options";
    }
  }
  if (entry.contains("inputs")) {
    for (const auto& input : entry["inputs"]) {
      if (!input.is_string()) {
        return "input given as a dictionary of components: the program matches whole URLs";
      }
    }
  }
  return std::nullopt;
}

// Cases that std::regex's ECMAScript dialect cannot express, by pattern. They depend on the
// standard library: libc++ (the Mac's) refuses an unknown escape as the standard does.
const std::map<std::string, std::string>& regex_gaps() {
  // Keyed by the pattern string alone, whatever its base. With a library other than libstdc++ the
  // map is empty and nothing is held back on its account.
  static const std::map<std::string, std::string> gaps = {
#if defined(__GLIBCXX__)
      {"(\\H):",
       "the standard compiles groups with the 'v' flag, under which \\H is a syntax error; "
       "libstdc++'s std::regex has no such mode and reads \\H as the letter H"},
#endif
  };
  return gaps;
}

// The pattern string a component is expected to have when the case does not name it.
std::string default_component(const json& entry, const std::string& component) {
  // Looked at before the base URL, so a component listed here is expected to be empty even if the
  // base has a value for it.
  if (entry.contains("exactly_empty_components")) {
    for (const auto& name : entry["exactly_empty_components"]) {
      if (name == component)
        return "";
    }
  }
  const json& pattern = entry["pattern"];
  // A username or password in the base is not inherited, so both fall through to the wildcard.
  if (pattern.size() > 1 && component != "username" && component != "password") {
    // Components the relative pattern does not name come from its base URL.
    auto base = Url::parse(pattern[1].get<std::string>());
    // If the base doesn't parse, the expectation is the wildcard as well.
    if (base) {
      // The values are taken without delimiters, as component patterns are written: scheme() has
      // no ':', query() no '?' and fragment() no '#'. An absent query or fragment counts as empty.
      std::string value;
      if (component == "protocol")
        value = base->scheme();
      if (component == "hostname")
        value = base->hostname();
      if (component == "port")
        value = base->port();
      if (component == "pathname")
        value = base->pathname();
      if (component == "search")
        value = base->query().value_or("");
      if (component == "hash")
        value = base->fragment().value_or("");
      std::string escaped;
      // Characters with a meaning in pattern syntax get a backslash so that they stand for
      // themselves: a base path "/a+b" is expected as the pattern "/a\+b".
      for (char c : value) {
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos)
          escaped += '\\';
        escaped += c;
      }
      return escaped;
    }
  }
  return "*";
}

// Index 7, and any other number outside 0 to 6, gives the hash; the callers' loops stay within 0
// to 7.
const std::string& component_pattern(const UrlPattern& pattern, int index) {
  switch (index) {
    case 0:
      return pattern.protocol();
    case 1:
      return pattern.username();
    case 2:
      return pattern.password();
    case 3:
      return pattern.hostname();
    case 4:
      return pattern.port();
    case 5:
      return pattern.pathname();
    case 6:
      return pattern.search();
    default:
      return pattern.hash();
  }
}

// Tells check_case whether an unnamed component has an empty pattern, which captures nothing, or a
// wildcard, which captures one group.
bool is_exactly_empty(const json& entry, const std::string& component) {
  if (!entry.contains("exactly_empty_components"))
    return false;
  for (const auto& name : entry["exactly_empty_components"]) {
    if (name == component)
      return true;
  }
  return false;
}

// Checks parsing, then the component patterns, then matching. A failed ASSERT returns from this
// function only, so the calling loop goes on to the next case. The entry must have passed
// out_of_scope first.
void check_case(const json& entry) {
  const json& pattern_args = entry["pattern"];
  std::optional<std::string> base;
  if (pattern_args.size() > 1)
    base = pattern_args[1].get<std::string>();
  auto pattern = UrlPattern::parse(pattern_args[0].get<std::string>(), base);
  // "expected_obj" is either this word or an object of component patterns; a refused pattern
  // leaves nothing further to compare.
  if (entry.contains("expected_obj") && entry["expected_obj"] == "error") {
    EXPECT_FALSE(pattern.has_value()) << "the pattern should not parse";
    return;
  }
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  if (entry.contains("expected_obj")) {
    const json& expected = entry["expected_obj"];
    for (int i = 0; i < 8; ++i) {
      const std::string name = kComponents[i];
      const std::string want = expected.contains(name) ? expected[name].get<std::string>()
                                                       : default_component(entry, name);
      EXPECT_EQ(component_pattern(*pattern, i), want) << "component " << name;
    }
  }
  // Some cases only test how the pattern is parsed.
  if (!entry.contains("inputs"))
    return;
  const json& inputs = entry["inputs"];
  std::optional<std::string> input_base;
  if (inputs.size() > 1)
    input_base = inputs[1].get<std::string>();
  const auto result = pattern->exec(inputs[0].get<std::string>(), input_base);
  // test and exec must agree on whether the input matches, for matching and non-matching cases
  // alike.
  EXPECT_EQ(pattern->test(inputs[0].get<std::string>(), input_base), result.has_value());
  const json& expected = entry["expected_match"];
  // Null is how the data says that no match is expected.
  if (expected.is_null()) {
    EXPECT_FALSE(result.has_value()) << "the input should not match";
    return;
  }
  ASSERT_TRUE(result.has_value()) << "the input should match";
  for (int i = 0; i < 8; ++i) {
    const std::string name = kComponents[i];
    // These defaults, an empty input and no groups, stand as they are for a component with an
    // exactly empty pattern.
    std::string want_input;
    std::map<std::string, std::optional<std::string>> want_groups;
    if (expected.contains(name)) {
      want_input = expected[name]["input"].get<std::string>();
      for (const auto& [key, value] : expected[name]["groups"].items()) {
        // A null group took no part in the match. It stays std::nullopt, so it doesn't compare
        // equal to a group that matched "".
        want_groups[key] = value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
      }
    } else if (!is_exactly_empty(entry, name)) {
      want_groups["0"] = "";  // a wildcard component matched the empty string
    }
    const auto& got = result->components[static_cast<std::size_t>(i)];
    // Copied into a map so that groups are compared by name, whatever order the result holds them
    // in.
    std::map<std::string, std::optional<std::string>> got_groups(got.groups.begin(),
                                                                 got.groups.end());
    EXPECT_EQ(got.input, want_input) << "component " << name;
    EXPECT_EQ(got_groups, want_groups) << "component " << name;
  }
}

TEST(UrlPatternConformance, ConstructorStringCasesPass) {
  const json cases = load_cases();
  std::map<std::string, int> skipped;
  int run = 0;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const json& entry = cases[index];
    if (!entry.is_object())
      continue;  // comments
    // Has to come before the pattern is read as a string below, since it turns away entries whose
    // first element isn't one.
    if (auto reason = out_of_scope(entry)) {
      ++skipped[*reason];
      continue;
    }
    const std::string pattern = entry["pattern"][0].get<std::string>();
    if (auto gap = regex_gaps().find(pattern); gap != regex_gaps().end()) {
      ++skipped["std::regex: " + gap->second];
      continue;
    }
    // Adds the case to every failure reported from check_case, whose own messages name at most a
    // component. The index counts comment entries too, so it is the position in the file's array.
    SCOPED_TRACE("case " + std::to_string(index) + ": " + entry.dump());
    check_case(entry);
    // Counts the case whether or not its checks held; failures are recorded by the assertions
    // themselves.
    ++run;
  }
  std::cout << "ran " << run << " cases\n";
  // Skipped cases don't fail the test, so the totals are printed by reason to make a growing
  // number visible.
  for (const auto& [reason, count] : skipped) {
    std::cout << "not run (" << count << "): " << reason << "\n";
  }
  EXPECT_GT(run, 0);
}

// The listed gaps still hold: if std::regex ever refuses them, the list is out of date.
TEST(UrlPatternConformance, ListedRegexGapsStillDiffer) {
  // Where the map is empty the loop does nothing and the test passes.
  for (const auto& [pattern, reason] : regex_gaps()) {
    EXPECT_TRUE(UrlPattern::parse(pattern).has_value()) << pattern << ": " << reason;
  }
}

}  // namespace
}  // namespace pemvira::web
