// Percent-encode sets and percent-encoding/decoding over bytes. Input bytes are UTF-8; every byte
// above 0x7E is outside all the "keep" sets, so encoding byte by byte equals UTF-8 percent-encoding
// of the code points.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pemvira::web::detail {

enum class EncodeSet : std::uint8_t {
  c0_control = 1 << 0,
  fragment = 1 << 1,
  query = 1 << 2,
  special_query = 1 << 3,
  path = 1 << 4,
  userinfo = 1 << 5,
  component = 1 << 6,
  form = 1 << 7,
};

namespace table {
constexpr bool in_any(unsigned char b, std::string_view extra) {
  return extra.find(static_cast<char>(b)) != std::string_view::npos;
}

// One bit per set for each byte value: the byte is encoded in that set.
constexpr std::array<std::uint8_t, 256> build() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned v = 0; v < 256; ++v) {
    const auto b = static_cast<unsigned char>(v);
    const bool c0 = b < 0x20 || b > 0x7E;
    const bool fragment = c0 || in_any(b, " \"<>`");
    const bool query = c0 || in_any(b, " \"#<>");
    const bool special_query = query || b == '\'';
    const bool path = query || in_any(b, "?^`{}");
    const bool userinfo = path || in_any(b, "/:;=@[\\]|");
    const bool component = userinfo || in_any(b, "$%&+,");
    const bool form = component || in_any(b, "!'()~");
    t[v] = static_cast<std::uint8_t>(c0 * 1 | fragment * 2 | query * 4 | special_query * 8 |
                                     path * 16 | userinfo * 32 | component * 64 | form * 128);
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> kEncode = build();
}  // namespace table

inline bool needs_encoding(unsigned char byte, EncodeSet set) {
  return (table::kEncode[byte] & static_cast<std::uint8_t>(set)) != 0;
}

inline void append_percent_byte(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
  out.append(encoded, 3);
}

inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (needs_encoding(byte, set)) {
    append_percent_byte(out, byte);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// Appends `input` with every byte of `set` percent-encoded; runs of plain bytes are copied whole.
void append_encoded(std::string& out, std::string_view input, EncodeSet set);

inline bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline unsigned hex_value(unsigned char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// "%XX" with two hex digits becomes the byte; every other byte, '%' included, stays.
std::string percent_decode(std::string_view input);

}  // namespace pemvira::web::detail
