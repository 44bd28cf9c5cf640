// UTF-8 decoding with replacement: each ill-formed subsequence becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace pemvira::web::detail {

std::string utf8_with_replacement(std::string_view bytes);

}  // namespace pemvira::web::detail
