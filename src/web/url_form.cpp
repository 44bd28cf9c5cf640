// application/x-www-form-urlencoded parsing and serialising.
#include <algorithm>

#include "web/url.hpp"
#include "web/url_percent_encode.hpp"
#include "web/url_utf8.hpp"

namespace pemvira::web {
namespace {

// Pluses become spaces before percent-decoding, so an escaped plus survives: "a+b%2Bc" gives "a
// b+c". Swapping the two steps would turn that decoded '+' into a space as well.
std::string decode_form_text(std::string_view text) {
  std::string plus_as_space(text);
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return detail::utf8_with_replacement(detail::percent_decode(plus_as_space));
}

void append_form_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      detail::append_encoded(out, static_cast<unsigned char>(c), detail::EncodeSet::form);
    }
  }
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view query) {
  std::vector<FormPair> pairs;
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view sequence = query.substr(0, amp);
    // Empty sequences, as in "a=1&&b=2" or after a trailing '&', add no pair, so an empty query
    // returns an empty vector.
    if (!sequence.empty()) {
      // Split at the first '=': "a=b=c" gives "a" and "b=c". Without '=' the whole sequence is the
      // name and the value is empty.
      const std::size_t eq = sequence.find('=');
      const std::string_view name = sequence.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view{} : sequence.substr(eq + 1);
      pairs.emplace_back(decode_form_text(name), decode_form_text(value));
    }
    if (amp == std::string_view::npos) {
      return pairs;
    }
    query.remove_prefix(amp + 1);
  }
}

std::string serialize_form_pair(std::string_view name, std::string_view value) {
  std::string out;
  // A lower bound only: escapes can make the text longer. No '&' is written here, so joining pairs
  // is left to the caller.
  out.reserve(name.size() + value.size() + 1);
  append_form_text(out, name);
  out.push_back('=');
  append_form_text(out, value);
  return out;
}

}  // namespace pemvira::web
