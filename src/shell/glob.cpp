/*
 * Compiles a label pattern into a list of items, one per plain character, wildcard or bracket set,
 * and matches texts against that list. parse() does the syntax checks and returns either the
 * finished Glob or a message that quotes the pattern. matches() only reads the items, and it
 * succeeds only when the items cover the text from its start to its end.
 */
#include "shell/glob.hpp"

namespace pemvira::shell {

std::expected<Glob, std::string> Glob::parse(std::string_view pattern) {
  Glob glob;
  glob.pattern_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Item item;
    if (c == '*') {
      item.kind = Item::Kind::any_run;
    } else if (c == '?') {
      item.kind = Item::Kind::any_one;
    } else if (c == '[') {
      item.kind = Item::Kind::set;
      std::size_t j = i + 1;
      if (j < pattern.size() && pattern[j] == '!') {
        item.negated = true;
        ++j;
      }
      // A ']' right after the opening bracket belongs to the set.
      const std::size_t first = j;
      while (j < pattern.size() && (pattern[j] != ']' || j == first)) {
        char low = pattern[j];
        char high = low;
        // A '-' makes a range only when a character other than ']' follows it: "[a-c]" stores a to
        // c, while "[a-]" stores 'a' and then '-' as two ranges of one character.
        if (j + 2 < pattern.size() && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          high = pattern[j + 2];
          j += 2;
        }
        if (high < low) {
          return std::unexpected("invalid window pattern '" + glob.pattern_ +
                                 "': a character range runs backwards");
        }
        item.ranges.emplace_back(low, high);
        ++j;
      }
      if (j >= pattern.size()) {
        return std::unexpected("invalid window pattern '" + glob.pattern_ +
                               "': a '[' set is not closed");
      }
      // Leaves i on the closing ']'; the loop's own ++i then steps past it.
      i = j;
    } else {
      item.literal = c;
    }
    glob.items_.push_back(std::move(item));
  }
  return glob;
}

bool Glob::matches(std::string_view text) const {
  // Iterative matching with one backtrack point for the last '*' seen.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star_item = std::string::npos;
  std::size_t star_text = 0;
  const auto one = [&](const Item& item, char c) {
    switch (item.kind) {
      case Item::Kind::literal:
        return item.literal == c;
      case Item::Kind::any_one:
        return true;
      case Item::Kind::set: {
        bool in = false;
        for (const auto& [low, high] : item.ranges)
          in = in || (c >= low && c <= high);
        return in != item.negated;
      }
      case Item::Kind::any_run:
        break;
    }
    return false;
  };
  while (t < text.size()) {
    if (p < items_.size() && items_[p].kind == Item::Kind::any_run) {
      star_item = p++;
      star_text = t;
    } else if (p < items_.size() && one(items_[p], text[t])) {
      ++p;
      ++t;
    } else if (star_item != std::string::npos) {
      // Lets the last '*' take one more character and retries the items after it. With "*ab" on
      // "aab", 'b' fails at t = 1, so matching resumes at p = 1, t = 1 and succeeds.
      p = star_item + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  // The text is used up here, so only '*' items may remain: they also match an empty run.
  while (p < items_.size() && items_[p].kind == Item::Kind::any_run)
    ++p;
  return p == items_.size();
}

}  // namespace pemvira::shell
