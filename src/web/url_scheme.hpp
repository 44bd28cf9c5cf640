// The special schemes and their default ports.
#pragma once

#include <string_view>

namespace pemvira::web::detail {

bool is_special_scheme(std::string_view scheme);

}  // namespace pemvira::web::detail
