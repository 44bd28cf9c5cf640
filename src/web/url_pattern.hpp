// WHATWG URL Pattern Standard, for patterns written as one string ("https://example.com/:id/*"):
// the constructor-string parser, the pattern parser, the canonicalisation of each component and
// one regular expression per component, compiled once and matched many times.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/url.hpp"

namespace pemvira::web {

struct UrlPatternError {
  std::string message;  // English, for diagnostics
};

// The components of a pattern as the constructor string yields them; an absent component is one
// the string did not mention.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

// What one component of a URL matched: its text, and each group by name ("0", "1", ... for
// unnamed groups), std::nullopt for a group that took no part in the match.
struct UrlPatternComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

// Components in the standard's order: protocol, username, password, hostname, port, pathname,
// search, hash.
struct UrlPatternResult {
  std::array<UrlPatternComponentResult, 8> components;
};

class UrlPattern {
 public:
  // Parses a constructor string ("https://example.com/*"), relative to `base` when one is given.
  static std::expected<UrlPattern, UrlPatternError> parse(
      std::string_view pattern, std::optional<std::string_view> base = {});
  // The first step of `parse` on its own: the constructor string split into its components.
  static std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(
      std::string_view pattern);
  // Compiles components (absent ones become the wildcard "*"), e.g. after a caller adjusted the
  // result of `parse_constructor_string`.
  static std::expected<UrlPattern, UrlPatternError> from_init(const UrlPatternInit& init);

  bool test(const Url& url) const;
  // False when `input` (relative to `base`, when given) is not a valid URL.
  bool test(std::string_view input, std::optional<std::string_view> base = {}) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(std::string_view input,
                                       std::optional<std::string_view> base = {}) const;

  // The normalised pattern string of each component ("*", "/foo/:id", ...).
  const std::string& protocol() const { return components_[0].pattern; }
  const std::string& username() const { return components_[1].pattern; }
  const std::string& password() const { return components_[2].pattern; }
  const std::string& hostname() const { return components_[3].pattern; }
  const std::string& port() const { return components_[4].pattern; }
  const std::string& pathname() const { return components_[5].pattern; }
  const std::string& search() const { return components_[6].pattern; }
  const std::string& hash() const { return components_[7].pattern; }

  struct Component {
    std::string pattern;  // normalised pattern string
    std::string regex_source;
    std::regex regex;
    std::vector<std::string> group_names;
  };

 private:
  std::array<Component, 8> components_;
};

}  // namespace pemvira::web
