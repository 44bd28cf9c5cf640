/*
 * Percent-encodes the bytes that a chosen set marks, and turns escapes back into bytes. Both
 * directions make one pass, so decoded output is not decoded again: "%2541" becomes "%41".
 */
#include "web/url_percent_encode.hpp"

namespace pemvira::web::detail {

void append_encoded(std::string& out, std::string_view input, EncodeSet set) {
  // Start of the plain bytes not yet copied; everything before it is already in `out`.
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    if (needs_encoding(byte, set)) {
      out.append(input.data() + run, i - run);
      append_percent_byte(out, byte);
      run = i + 1;
    }
  }
  out.append(input.data() + run, input.size() - run);
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    // The bound keeps both digit reads inside the input, so a truncated "%4" at the end is copied
    // as it stands.
    if (c == '%' && i + 2 < input.size() &&
        is_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(input[i + 2]))));
      i += 2;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace pemvira::web::detail
