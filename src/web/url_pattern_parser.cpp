// The pattern-string parser: turns tokens into a part list, and a part list into a regular
// expression with its group names, or back into a normalised pattern string.
#include <optional>

#include "web/url_pattern_parts.hpp"

namespace pemvira::web::pattern {

// With no delimiter a ":name" group can match any character, and with no prefix the character
// before a group stays fixed text.
Options default_options() {
  return Options{"", "", false};
}
// A ":name" group stops at a dot, but the dot before it is not drawn into the group.
Options hostname_options() {
  return Options{".", "", false};
}
// The slash before a group becomes part of it, so in "/:id?" the modifier makes the slash optional
// too.
Options pathname_options() {
  return Options{"/", "/", false};
}

// Working byte by byte is enough: the escaped characters are ASCII, and the bytes of a multi-byte
// UTF-8 sequence are all 0x80 or above.
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// The set follows pattern syntax, not regular expression syntax: ':' is escaped here, '.' and '/'
// are not.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Gives "[^\/]+?" for a pathname and "[^]+?" for an empty delimiter. add_part() also compares
// group expressions with this text, so a change here alters how they are classified.
std::string segment_wildcard_regexp(const Options& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

namespace {

// The symbols mean the same in patterns and regular expressions, so both generators share them.
const char* modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::zero_or_more:
      return "*";
    case Modifier::optional:
      return "?";
    case Modifier::one_or_more:
      return "+";
    case Modifier::none:
      break;
  }
  return "";
}

// Fixed text gathers in pending_fixed_ and becomes a part when a group with a name, expression or
// modifier arrives, or at the end, so "a{b}c" yields one part "abc". With pathname options
// "/:id.json" yields a segment wildcard named "id" with prefix "/", then the text ".json". An
// object serves one run() and keeps references to the options and the encoder.
class PatternParser {
 public:
  PatternParser(const Options& options, const EncodingCallback& encode)
      : options_(options), encode_(encode), segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, UrlPatternError> run(std::string_view input) {
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens)
      return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
      // Taken before it is known whether a group follows; if none does, the character is added to
      // the fixed text below.
      const Token* char_token = try_consume(TokenType::character);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : std::string();
        // Only the configured prefix may join a group outside braces. In "/a:id" the 'a' joins the
        // pending "/", and the group gets no prefix.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_fixed_ += prefix;
          prefix.clear();
        }
        if (auto r = maybe_add_part_from_pending(); !r)
          return std::unexpected(r.error());
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      const Token* fixed = char_token;
      if (!fixed)
        fixed = try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_fixed_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::open)) {
        // Inside braces any text can be the prefix. When no name or expression follows, this call
        // takes all of it and the suffix is empty.
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        // A nested '{' fails here too, since consume_text() stops at it.
        if (!try_consume(TokenType::close))
          return fail("a '{' group is not closed");
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // Nothing was consumed in this pass, so index_ still names a valid token, and end is the one
      // type accepted. "a?" fails here because '?' does not follow a group.
      if (auto r = maybe_add_part_from_pending(); !r)
        return std::unexpected(r.error());
      if (!try_consume(TokenType::end))
        return fail("unexpected '" + tokens_[index_].value + "'");
    }
    return std::move(parts_);
  }

 private:
  static std::unexpected<UrlPatternError> fail(std::string message) {
    return std::unexpected(UrlPatternError{"invalid pattern: " + std::move(message)});
  }

  // The pointer stays valid while other tokens are consumed, because tokens_ does not change once
  // run() has filled it.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type)
      return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::other_modifier))
      return token;
    return try_consume(TokenType::asterisk);
  }
  // After a name or an expression a '*' is left for try_consume_modifier(). In "**" the first is
  // the wildcard and the second its modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::regexp);
    if (!name_token && !token)
      token = try_consume(TokenType::asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::character);
      if (!token)
        token = try_consume(TokenType::escaped_char);
      if (!token)
        break;
      result += token->value;
    }
    return result;
  }

  // The gathered text is encoded in one call, not piece by piece, and an empty run adds no part.
  std::expected<void, UrlPatternError> maybe_add_part_from_pending() {
    if (pending_fixed_.empty())
      return {};
    auto encoded = encode_(pending_fixed_);
    if (!encoded)
      return std::unexpected(encoded.error());
    pending_fixed_.clear();
    parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), Modifier::none, "", "", ""});
    return {};
  }

  std::expected<void, UrlPatternError> add_part(const std::string& prefix, const Token* name_token,
                                                const Token* regexp_or_wildcard,
                                                const std::string& suffix,
                                                const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      if (modifier_token->value == "?")
        modifier = Modifier::optional;
      else if (modifier_token->value == "*")
        modifier = Modifier::zero_or_more;
      else if (modifier_token->value == "+")
        modifier = Modifier::one_or_more;
    }
    // Braces without a modifier, as in "{foo}", change nothing, so their text merges with its
    // neighbours.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_fixed_ += prefix;
      return {};
    }
    // Earlier text has to be pushed first, or the parts would be out of input order.
    if (auto r = maybe_add_part_from_pending(); !r)
      return r;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty())
        return {};
      auto encoded = encode_(prefix);
      if (!encoded)
        return std::unexpected(encoded.error());
      parts_.push_back(Part{PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard)
      regexp_value = segment_wildcard_;
    else if (regexp_or_wildcard->type == TokenType::asterisk)
      regexp_value = FULL_WILDCARD_REGEXP;
    else
      regexp_value = regexp_or_wildcard->value;
    // The type follows from the expression's text, so "(.*)" gives the same part as "*". Wildcard
    // values are cleared because the generators rebuild them from the type and the options.
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == FULL_WILDCARD_REGEXP) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else if (regexp_or_wildcard) {
      name = std::to_string(next_numeric_name_++);
    }
    // Fixed text parts have an empty name and so cannot clash with a numbered group.
    for (const Part& part : parts_) {
      if (part.name == name)
        return fail("the group name '" + name + "' is used twice");
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix)
      return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix)
      return std::unexpected(encoded_suffix.error());
    parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                          std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Token> tokens_;
  std::vector<Part> parts_;
  std::string pending_fixed_;
  std::size_t index_ = 0;
  unsigned next_numeric_name_ = 0;
};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Tests the code point as a later character of a name, not a first one, because the text would
// follow a name already begun. Empty or undecodable text counts as no.
bool first_is_name_continuation(std::string_view text) {
  if (text.empty())
    return false;
  char32_t code_point = 0;
  if (decode_utf8(text, 0, code_point) == 0)
    return false;
  return is_valid_name_code_point(code_point, false);
}

}  // namespace

std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(
    std::string_view input, const Options& options, const EncodingCallback& encode) {
  return PatternParser(options, encode).run(input);
}

// Names are pushed in the order of the capturing groups; the other groups added here are
// "(?:...)", so they do not shift that order. For a pathname, "/:id" gives "^(?:\/([^\/]+?))$".
RegexAndNames generate_regex_and_names(const std::vector<Part>& parts, const Options& options) {
  RegexAndNames out;
  std::string& result = out.regex;
  result = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_string(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    // The parser left wildcard values empty, so the expression is built again here.
    if (part.type == PartType::segment_wildcard) {
      // "[^]" (any code point) is written as std::regex understands it.
      regexp_value =
          options.delimiter.empty() ? std::string("[\\s\\S]+?") : segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard)
      regexp_value = FULL_WILDCARD_REGEXP;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
        result += "(" + regexp_value + ")" + modifier_string(part.modifier);
      } else {
        // The repeat goes inside the capture so that it holds the whole run. For "(\d)+" on "123"
        // it holds "123"; with the '+' outside it would hold just "3".
        result += "((?:" + regexp_value + ")" + modifier_string(part.modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      result +=
          "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier_string(part.modifier);
      continue;
    }
    // Between repeats the suffix and the next prefix must both appear, but the outermost pair
    // stays outside the capture. "/:id+" on "/a/b" captures "a/b", and "{<:x>}+" on "<1><2>"
    // captures "1><2".
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    // The expression so far needs at least one occurrence; this allows none.
    if (part.modifier == Modifier::zero_or_more)
      result += "?";
  }
  result += "$";
  return out;
}

// Pieces are appended one by one: GCC 12 at -O2 and above reports a false -Wrestrict overlap for
// `"(" + std::string&&` (GCC bug 105329).
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += '{';
      result += escape_pattern_string(part.value);
      result += '}';
      result += modifier_string(part.modifier);
      continue;
    }
    // Numbered names start with a digit and are not written out, since parsing assigns them again
    // by position.
    const bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // Text that the parser would not take as a prefix or suffix by itself needs braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // Without braces the next part could be read into the name: ":id" before the text "x" would
    // become ":idx", so "{:id}x" is written.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = first_is_name_continuation(next->value);
      } else {
        // An unnamed group is written as "(...)" or "*", which straight after ":id" would be read
        // as its expression or its modifier.
        needs_grouping = !next->name.empty() && is_ascii_digit(next->name[0]);
      }
    }
    // "/{:id}" parses to the text "/" and a group without prefix. Writing "/:id" would pull the
    // slash into the group, so the braces are kept.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.back() == options.prefix[0]) {
      needs_grouping = true;
    }
    if (needs_grouping)
      result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name)
      result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += '(';
      result += segment_wildcard_regexp(options);
      result += ')';
    } else if (part.type == PartType::full_wildcard) {
      // A "*" right after a group without a modifier would be read as that group's modifier, and
      // so would one after this part's own name. In those cases "(.*)" is written, as in
      // "(\d+)(.*)".
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += '(';
        result += FULL_WILDCARD_REGEXP;
        result += ')';
      }
    }
    // The backslash ends the name: suffix "x" after ":id" is written "{:id\x}", not "{:idx}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        first_is_name_continuation(part.suffix)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping)
      result += "}";
    // Written after the closing brace, so that it covers the prefix and suffix as well.
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace pemvira::web::pattern
