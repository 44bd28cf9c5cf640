// One compiled component of a URL pattern, and the eight of them together.
//
// Each component is compiled to an ECMAScript std::regex, which checks a pattern's own regular
// expression groups and matches components that use them. Components without such groups (the
// usual case: fixed text, "*" and ":name") are matched by a small non-recursive automaton built
// from the same part list: libstdc++'s regex engine recurses once per input character and
// overflows the stack on inputs of some tens of kilobytes, and page URLs can be that long.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "web/url_pattern.hpp"
#include "web/url_pattern_parts.hpp"

namespace pemvira::web::pattern {

// The automaton for a part list (a Pike VM: breadth-first, leftmost-priority captures).
class PartMatcher {
 public:
  PartMatcher(const std::vector<Part>& parts, const Options& options);
  // The groups in order when the whole input matches; std::nullopt for a group that took no part.
  std::optional<std::vector<std::optional<std::string>>> match(std::string_view input) const;

 private:
  enum class Op { byte, any, not_byte, any_byte, split, jump, save, accept };
  struct Instruction {
    Op op = Op::accept;
    char byte = 0;
    std::size_t x = 0;  // split: preferred target; jump: target; save: slot
    std::size_t y = 0;  // split: other target
  };
  std::size_t emit(Instruction instruction);
  void emit_literal(std::string_view text);
  void emit_group_body(const Part& part);
  template <class Body>
  void emit_with_modifier(Modifier modifier, Body body);

  std::vector<Instruction> program_;
  std::size_t groups_ = 0;
  char delimiter_ = 0;
  bool has_delimiter_ = false;
  bool ignore_case_ = false;
};

// Components of a URL whose input is longer than this are not matched by std::regex.
inline constexpr std::size_t REGEX_INPUT_LIMIT = 2048;

class CompiledComponent {
 public:
  static std::expected<CompiledComponent, UrlPatternError> compile(std::string_view input,
                                                                   const EncodingCallback& encode,
                                                                   const Options& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::vector<std::string>& group_names() const { return names_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }
  const std::string& regex_source() const { return regex_source_; }

  std::optional<std::vector<std::optional<std::string>>> match(std::string_view input) const;
  // Whether the component matches one of the special schemes (ftp, file, http, https, ws, wss).
  bool matches_special_scheme() const;

 private:
  std::string pattern_string_;
  std::string regex_source_;
  std::regex regex_;
  std::vector<std::string> names_;
  bool has_regexp_groups_ = false;
  std::optional<PartMatcher> matcher_;  // when there are no regular expression groups
  // The two commonest shapes, matched without the automaton: "*" alone, and fixed text alone.
  enum class Shape { general, wildcard, fixed } shape_ = Shape::general;
  std::string fixed_text_;
  bool ignore_case_ = false;
};

class CompiledPattern {
 public:
  // Protocol, username, password, hostname, port, pathname, search, hash.
  std::array<CompiledComponent, 8> components;
};

}  // namespace pemvira::web::pattern
