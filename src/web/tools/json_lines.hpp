// The line protocol of the probes: one JSON array of strings per input line, one JSON object per
// output line, and {"error":...} for a line that is not such an array.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "web/tools/json_text.hpp"

namespace pemvira::web::tools {

inline nlohmann::ordered_json error_object(const std::string& message) {
  return nlohmann::ordered_json{{"error", message}};
}

// The strings of `line`, an array of `min` to `max` strings; otherwise the error text, which
// names `usage` when the shape is wrong.
inline std::expected<std::vector<std::string>, std::string> read_string_array(
    const std::string& line, std::size_t min, std::size_t max, const char* usage) {
  nlohmann::json request;
  try {
    request = nlohmann::json::parse(replace_lone_surrogates(line));
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("not JSON: ") + e.what());
  }
  if (!request.is_array() || request.size() < min || request.size() > max) {
    return std::unexpected(std::string("expected ") + usage);
  }
  std::vector<std::string> items;
  for (const auto& item : request) {
    if (!item.is_string()) {
      return std::unexpected(std::string("array items must be strings"));
    }
    items.push_back(item.get<std::string>());
  }
  return items;
}

// Answers every line of standard input with `answer(line)`. Output is flushed whenever no more
// input is waiting, so that a caller can talk to the probe line by line while a whole file piped
// in is answered in large writes.
template <class Answer>
int serve_json_lines(Answer answer) {
  std::ios::sync_with_stdio(false);
  std::string line;
  std::string out;
  while (std::getline(std::cin, line)) {
    out = answer(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (std::cin.rdbuf()->in_avail() <= 0) {
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace pemvira::web::tools
