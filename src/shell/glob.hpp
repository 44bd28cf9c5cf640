// Glob patterns for window and web-view labels: '*' matches any run of characters, '?' one
// character, "[abc]" / "[a-z]" / "[!abc]" one character of (or not of) a set. Other characters
// match themselves; "[*]" matches a literal '*'.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pemvira::shell {

class Glob {
 public:
  // Fails on an unclosed or empty character set.
  static std::expected<Glob, std::string> parse(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  struct Item {
    enum class Kind { literal, any_one, any_run, set } kind = Kind::literal;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;  // inclusive
  };
  std::string pattern_;
  std::vector<Item> items_;
};

}  // namespace pemvira::shell
