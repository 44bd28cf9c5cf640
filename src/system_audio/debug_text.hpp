// How values appear in capture log lines: texts quoted and escaped, optional texts as Some(...)
// or None, lists as [a, b], and numbers in plain decimal with the fewest digits that identify them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pemvira::audio {

// "text" with `"` and `\` escaped by a backslash, \t \r \n \0 as such, and control, format,
// separator (other than the ASCII blank), private-use, unassigned and combining characters as
// \u{hex}. Ill-formed UTF-8 is shown as U+FFFD.
std::string quoted_text(std::string_view text);

// Some("text") or None.
std::string optional_text(const std::optional<std::string>& text);

// [2, 1]; [] when empty.
std::string number_list(std::span<const std::uint32_t> numbers);

// 48000, 44100.5, 0.1, -0: the shortest digits that read back as `value`, never with an exponent
// and without a fractional part when it is whole. NaN, inf and -inf for the special values.
std::string plain_decimal(double value);

}  // namespace pemvira::audio
