// Internals of URL patterns: the tokenizer, the pattern-string parser, and turning a part list
// back into a regular expression or a normalised pattern string.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/url_pattern.hpp"

namespace pemvira::web::pattern {

enum class TokenType {
  open,            // {
  close,           // }
  regexp,          // (...)
  name,            // :name
  character,       // a pattern code point without special meaning
  escaped_char,    // \x
  other_modifier,  // ? or +
  asterisk,        // *
  end,
  invalid_char,
};

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // byte offset of the token in the input
  std::string value;
};

enum class TokenizePolicy { strict, lenient };

// Fails on input that is not UTF-8, and under the strict policy on any tokenizing error.
std::expected<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                            TokenizePolicy policy);

// Code points that may start or continue a group name (JavaScript identifier rules).
bool is_valid_name_code_point(char32_t code_point, bool first);
// Decodes the UTF-8 code point at `pos`; returns its length, 0 when the bytes are not UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;  // fixed text, or the regular expression of a regexp part
  Modifier modifier = Modifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one ASCII code point or empty
  std::string prefix;     // one ASCII code point or empty
  bool ignore_case = false;
};

Options default_options();
Options hostname_options();
Options pathname_options();

using EncodingCallback =
    std::function<std::expected<std::string, UrlPatternError>(std::string_view)>;

std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const Options& options, const EncodingCallback& encode);

struct RegexAndNames {
  std::string regex;
  std::vector<std::string> names;
};
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

std::string escape_regexp_string(std::string_view input);
std::string escape_pattern_string(std::string_view input);
std::string segment_wildcard_regexp(const Options& options);
inline constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

}  // namespace pemvira::web::pattern
