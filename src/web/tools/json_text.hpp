// JSON texts from JavaScript may hold lone UTF-16 surrogates ("\ud800"), which JSON parsers for
// UTF-8 reject. A JavaScript URL parser reads each of them as U+FFFD; so do the tools here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pemvira::web::tools {

namespace json_text_detail {
inline int surrogate_kind(std::string_view text, std::size_t i) {
  // 1: high surrogate escape at i, 2: low surrogate escape at i, 0: neither.
  if (i + 6 > text.size() || text[i] != '\\' || (text[i + 1] != 'u' && text[i + 1] != 'U')) {
    return 0;
  }
  const char d = static_cast<char>(text[i + 2] | 0x20);
  const char e = static_cast<char>(text[i + 3] | 0x20);
  if (d != 'd') {
    return 0;
  }
  if (e == '8' || e == '9' || e == 'a' || e == 'b') {
    return 1;
  }
  if (e == 'c' || e == 'd' || e == 'e' || e == 'f') {
    return 2;
  }
  return 0;
}
}  // namespace json_text_detail

// Returns `text` with every unpaired surrogate escape replaced by "\ufffd".
inline std::string replace_lone_surrogates(std::string_view text) {
  using json_text_detail::surrogate_kind;
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      out.push_back(c);
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) {
      out.push_back(c);
      continue;
    }
    const int kind = surrogate_kind(text, i);
    if (kind == 1 && surrogate_kind(text, i + 6) == 2) {
      out.append(text.substr(i, 12));
      i += 11;
    } else if (kind != 0) {
      out.append("\\ufffd");
      i += 5;
    } else {
      out.append(text.substr(i, 2));  // any other escape, kept whole
      ++i;
    }
  }
  return out;
}

}  // namespace pemvira::web::tools
