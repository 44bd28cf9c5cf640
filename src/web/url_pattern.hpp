// WHATWG URL Pattern Standard, for patterns written as one string ("https://example.com/:id/*"):
// the constructor-string parser, the pattern parser, the canonicalisation of each component and
// one regular expression per component, compiled once and matched many times.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/url.hpp"

namespace pemvira::web {

namespace pattern {
class CompiledPattern;  // url_pattern_component.hpp
}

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
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  // Whether a component uses a regular expression group such as "(\\d+)".
  bool has_regexp_groups() const;

 private:
  explicit UrlPattern(std::shared_ptr<const pattern::CompiledPattern> compiled)
      : compiled_(std::move(compiled)) {}
  std::shared_ptr<const pattern::CompiledPattern> compiled_;  // immutable, shared by copies
};

}  // namespace pemvira::web
