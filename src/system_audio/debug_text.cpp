/*
 * Renders strings, optional strings, number lists and doubles as text for log lines. quoted_text
 * does the main work: it walks UTF-8 one code point at a time, gives short escapes to a few
 * characters, and asks ICU's character classes whether the others are printed or escaped.
 * optional_text builds on it, while the two number functions stand alone. No state is shared
 * between calls.
 */
#include "system_audio/debug_text.hpp"

#include <array>
#include <charconv>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace pemvira::audio {
namespace {

bool shown_as_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) {
    return true;
  }
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_unicode_escape(std::string& out, UChar32 c) {
  std::array<char, 8> digits{};
  auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(),
                                 static_cast<std::uint32_t>(c), 16);
  (void)ec;  // eight hex digits always suffice for a code point
  out += "\\u{";
  out.append(digits.data(), end);
  out += '}';
}

}  // namespace

std::string quoted_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves i past the sequence it read and makes c negative when that is ill-formed, so every
    // round advances and the loop ends.
    U8_NEXT(bytes, i, length, c);
    switch (c) {
      case U'\0':
        out += "\\0";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      default:
        break;
    }
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
    } else if (shown_as_escape(c)) {
      append_unicode_escape(out, c);
    } else {
      // Copies the original bytes from start up to i, so the code point need not be encoded again.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  out += '"';
  return out;
}

std::string optional_text(const std::optional<std::string>& text) {
  if (!text) {
    return "None";
  }
  return "Some(" + quoted_text(*text) + ")";
}

std::string number_list(std::span<const std::uint32_t> numbers) {
  std::string out = "[";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) {
      out += ", ";
    }
    out += std::to_string(numbers[i]);
  }
  out += ']';
  return out;
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value < 0 ? "-inf" : "inf";
  }
  // The longest fixed form of a double (a subnormal) has about 330 characters.
  std::array<char, 512> buffer{};
  // With no precision given, to_chars picks the shortest digits that read back as the same double.
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  (void)ec;  // the buffer holds every finite double in fixed form
  return std::string(buffer.data(), end);
}

}  // namespace pemvira::audio
