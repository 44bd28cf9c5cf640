// The tokenizer of pattern strings: splits a pattern into groups, names, regular expressions,
// modifiers and plain code points. Positions are byte offsets into the UTF-8 input.
#include <unicode/uchar.h>

#include "web/url_pattern_parts.hpp"

namespace pemvira::web::pattern {

// Decodes the sequence at `pos`, which must lie inside `text`, and returns its byte length, or 0
// with `code_point` left untouched when the bytes are ill-formed. The lead byte fixes the length,
// the first payload bits and the smallest value that length may carry; each continuation byte adds
// six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC, and 3 is returned.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads all the continuation bytes without a bounds check.
  if (pos + length > text.size())
    return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // Rejects overlong forms, values past the Unicode range and surrogates: C1 81 would give 0x41,
  // below the two-byte minimum of 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  code_point = value;
  return length;
}

// A digit may continue a name but not start one, so ":a1" holds a name and ":1" does not.
bool is_valid_name_code_point(char32_t code_point, bool first) {
  if (code_point == U'$' || code_point == U'_')
    return true;
  const auto cp = static_cast<UChar32>(code_point);
  if (first)
    return u_hasBinaryProperty(cp, UCHAR_ID_START);
  // The zero-width non-joiner and joiner are accepted after the first position only.
  return code_point == 0x200C || code_point == 0x200D || u_hasBinaryProperty(cp, UCHAR_ID_CONTINUE);
}

namespace {

// `index_` is where the current token begins, and `next_index_` is the byte after the last decoded
// code point. Lookahead moves only `next_index_` and `code_point_`. Adding a token moves `index_`,
// from which `run` decodes afresh, so a character read too far is simply read again.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  // Each turn of the loop adds exactly one token or fails. Call it once per object, since the
  // token list is moved out at the end.
  std::expected<std::vector<Token>, UrlPatternError> run() {
    while (index_ < input_.size()) {
      seek_and_get_next_code_point(index_);
      if (code_point_ == U'*') {
        add_token_with_default_position_and_length(TokenType::asterisk);
        continue;
      }
      if (code_point_ == U'+' || code_point_ == U'?') {
        add_token_with_default_position_and_length(TokenType::other_modifier);
        continue;
      }
      if (code_point_ == U'\\') {
        // The escape needs a following character. Under a policy other than strict the lone
        // backslash becomes an invalid_char token and the loop ends.
        if (next_index_ == input_.size()) {
          if (!tokenizing_error(next_index_, index_))
            return fail("a pattern ends with '\\'");
          continue;
        }
        // The value leaves out the backslash while the token's index still points at it: "\*" at 0
        // gives index 0 and value "*".
        const std::size_t escaped_index = next_index_;
        get_next_code_point();
        add_token_with_default_length(TokenType::escaped_char, next_index_, escaped_index);
        continue;
      }
      if (code_point_ == U'{') {
        add_token_with_default_position_and_length(TokenType::open);
        continue;
      }
      if (code_point_ == U'}') {
        add_token_with_default_position_and_length(TokenType::close);
        continue;
      }
      if (code_point_ == U':') {
        // For ":foo/" the name starts at 1 and `name_position` stops at 4, on the slash. The token
        // has index 0 and value "foo", and the slash is tokenized next.
        std::size_t name_position = next_index_;
        const std::size_t name_start = name_position;
        while (name_position < input_.size()) {
          seek_and_get_next_code_point(name_position);
          if (!is_valid_name_code_point(code_point_, name_position == name_start))
            break;
          name_position = next_index_;
        }
        // Without one valid name character the position never moved. The error token then covers
        // just the ':', and scanning resumes right after it.
        if (name_position <= name_start) {
          if (!tokenizing_error(name_start, index_))
            return fail("a group name is missing");
          continue;
        }
        add_token_with_default_length(TokenType::name, name_position, name_start);
        continue;
      }
      if (code_point_ == U'(') {
        auto result = regexp_token();
        if (!result)
          return std::unexpected(result.error());
        // `regexp_token` has added a regexp or an invalid_char token by now, so `index_` has
        // advanced either way.
        continue;
      }
      add_token_with_default_position_and_length(TokenType::character);
    }
    // Closes the list with an empty token at the input's length, so even an empty pattern yields
    // one token.
    add_token_with_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
  }

 private:
  static std::unexpected<UrlPatternError> fail(std::string message) {
    return std::unexpected(UrlPatternError{"invalid pattern: " + std::move(message)});
  }

  // Scans from after the '(' to its matching ')', counting nested parentheses in `depth`. For
  // "(a(?:b))" the scan stops at 8 and the value is the 6 bytes "a(?:b)". On an error that the
  // policy tolerates, the '(' alone becomes an invalid_char token, success is returned, and the
  // text after it is tokenized as ordinary pattern.
  std::expected<void, UrlPatternError> regexp_token() {
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    const auto error = [&](const char* why) -> std::expected<void, UrlPatternError> {
      if (!tokenizing_error(regexp_start, index_))
        return fail(why);
      return {};
    };
    while (regexp_position < input_.size()) {
      seek_and_get_next_code_point(regexp_position);
      if (code_point_ > 0x7F)
        return error("a regular expression group holds a non-ASCII character");
      if (regexp_position == regexp_start && code_point_ == U'?') {
        return error("a regular expression group starts with '?'");
      }
      if (code_point_ == U'\\') {
        // The backslash is one byte, so this means it is the last one. Without the check the next
        // decode would read past the input.
        if (regexp_position == input_.size() - 1) {
          return error("a regular expression group ends with '\\'");
        }
        // The escaped character is consumed here, so "\(" and "\)" leave `depth` unchanged.
        get_next_code_point();
        if (code_point_ > 0x7F) {
          return error("a regular expression group holds a non-ASCII character");
        }
        regexp_position = next_index_;
        continue;
      }
      if (code_point_ == U')') {
        if (--depth == 0) {
          regexp_position = next_index_;
          break;
        }
      } else if (code_point_ == U'(') {
        ++depth;
        // Guards the peek below, which needs a character after the '('.
        if (regexp_position == input_.size() - 1) {
          return error("a regular expression group is not closed");
        }
        const std::size_t temporary_position = next_index_;
        get_next_code_point();
        if (code_point_ != U'?') {
          return error("a regular expression group holds a capturing group");
        }
        // Undoes the peek, so the loop reads the '?' itself on its next turn.
        next_index_ = temporary_position;
      }
      regexp_position = next_index_;
    }
    if (depth != 0)
      return error("a regular expression group is not closed");
    // `regexp_position` is past the closing ')', hence the extra 1. "()" gives 2 - 1 - 1 = 0 and
    // is refused.
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    if (regexp_length == 0)
      return error("a regular expression group is empty");
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return {};
  }

  void get_next_code_point() {
    // The input was checked to be UTF-8 before tokenizing.
    next_index_ += decode_utf8(input_, next_index_, code_point_);
  }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    // The recorded position is `index_`, the start of the whole token with its prefix, not
    // `value_position`. It must be read before `index_` moves on.
    tokens_.push_back(
        Token{type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // False under the strict policy: the caller then fails.
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::strict)
      return false;
    add_token_with_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

}  // namespace

std::expected<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                            TokenizePolicy policy) {
  // Ill-formed UTF-8 fails under either policy. The tokenizer relies on this pass: a decode length
  // of 0 would leave it standing at the same position.
  for (std::size_t pos = 0; pos < input.size();) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(input, pos, code_point);
    if (length == 0)
      return std::unexpected(UrlPatternError{"invalid pattern: not UTF-8"});
    pos += length;
  }
  return Tokenizer(input, policy).run();
}

}  // namespace pemvira::web::pattern
