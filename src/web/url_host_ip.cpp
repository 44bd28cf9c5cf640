// IPv4 and IPv6 address parsing and serialisation.
#include <array>
#include <cstdint>
#include <optional>

#include "web/url_host.hpp"
#include "web/url_percent_encode.hpp"

namespace pemvira::web::detail {
namespace {

// Above 2^32, the largest limit parse_ipv4 compares with, yet small enough that one more step,
// value * 16 + 15, cannot overflow 64 bits.
constexpr std::uint64_t kTooBig = std::uint64_t{1} << 40;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A number of an IPv4 address in decimal, octal (leading 0) or hex (leading 0x); values beyond
// 2^40 are clamped there, which is enough to reject them later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  // Hex is tested first because "0x1" would also match the octal branch. A lone "0" stays decimal,
  // and a bare "0x" leaves no digits and yields 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix != 16 && c >= '0' && c < '0' + radix) {
      // The radix bounds the digit, so "08" is read as octal and rejected rather than taken as 8.
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kTooBig) {
      value = kTooBig;
    }
  }
  return value;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) {
      out += '.';
    }
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces becomes "::".
  int compress = -1;
  // Starting at 1 with a strict comparison below means a single zero piece is not compressed, and
  // the earlier of two equally long runs wins.
  int best = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) {
      ++j;
    }
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A piece before the run has already written its own ':', so one more completes "::"; at
      // index 0 both are needed. The loop's ++i supplies the last step past the run.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (piece >> shift) & 0xF;
      // Leading zero nibbles are skipped, but the last nibble is written regardless: 0x00a0 gives
      // "a0" and 0 gives "0".
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

}  // namespace

bool ends_in_number(std::string_view domain) {
  // One trailing dot is ignored, as in parse_ipv4, so "1.2.3.4." still counts as an address. A
  // second one leaves an empty last label and returns false.
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) {
    return false;
  }
  // Plain digits count even when they are bad octal, such as "09"; parse_ipv4 then rejects the
  // host instead of letting it pass as a domain.
  bool all_digits = true;
  for (const char c : last) {
    all_digits = all_digits && is_digit(c);
  }
  if (all_digits) {
    return true;
  }
  // A bare "0x" returns true, in line with parse_ipv4_number, which reads it as 0.
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (const char c : last.substr(2)) {
      if (!is_hex_digit(static_cast<unsigned char>(c))) {
        return false;
      }
    }
    return true;
  }
  return false;
}

HostResult parse_ipv4(std::string_view input) {
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.' && input.size() > 1) {
    input.remove_suffix(1);
  }
  while (true) {
    const std::size_t dot = input.find('.');
    const std::string_view part = input.substr(0, dot);
    // Checked before storing, so a fifth part fails instead of writing past `numbers`.
    if (count == 4) {
      return std::unexpected("invalid IPv4 address: too many parts");
    }
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return std::unexpected("invalid IPv4 address");
    }
    numbers[count++] = *number;
    if (dot == std::string_view::npos) {
      break;
    }
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      return std::unexpected("invalid IPv4 address: part out of range");
    }
  }
  const std::uint64_t last = numbers[count - 1];
  // With `count` parts, 5 - count bytes are left for the last one: below 2^32 for a single part,
  // 65536 for three, 256 for four. Clamped values exceed the largest of these limits.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return std::unexpected("invalid IPv4 address: out of range");
  }
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return serialize_ipv4(static_cast<std::uint32_t>(address));
}

HostResult parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Returns int so that the end marker -1 differs from every byte value, NUL and 0xFF included;
  // reading past the end is therefore allowed.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  const auto fail = std::unexpected("invalid IPv6 address");

  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return fail;
    }
    p += 2;
    // The "::" takes up one piece, which stays zero, and `compress` is the index just after it.
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    // Keeps the writes to `address` in bounds: input left over after eight pieces is an error.
    if (piece_index == 8) {
      return fail;
    }
    if (at(p) == ':') {
      if (compress != -1) {
        return fail;
      }
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits, so the value fits 16 bits. A fifth digit ends up in the failure
    // branch below.
    while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + hex_value(static_cast<unsigned char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) {
        return fail;
      }
      // The digits were read as hex, so step back and read them again as decimal. Two pieces must
      // still be free, hence the limit of 6.
      p -= length;
      if (piece_index > 6) {
        return fail;
      }
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) {
          return fail;
        }
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          const int number = at(p) - '0';
          // -1 means no digit yet. A 0 followed by another digit fails, which rules out leading
          // zeros such as "01".
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          // Checked after each digit, so the number cannot grow beyond a byte and two of them fit
          // one piece.
          if (ipv4_piece > 255) {
            return fail;
          }
          ++p;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece_index;
        }
      }
      if (numbers_seen != 4) {
        return fail;
      }
      break;
    }
    if (at(p) == ':') {
      // A single ':' must be followed by something, so "1:" fails, while in "1::" the second ':'
      // is handled by the next pass.
      ++p;
      if (at(p) == -1) {
        return fail;
      }
    } else if (at(p) != -1) {
      return fail;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Pieces read after "::" move to the end, last one first. For "1::2:3" the array starts as
  // 1,0,2,3 with compress 2 and two swaps; 3 goes to index 7 and 2 to index 6, leaving zeros
  // between.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail;
  }
  return serialize_ipv6(address);
}

}  // namespace pemvira::web::detail
