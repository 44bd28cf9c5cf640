// Pages the application serves itself. It serves none: every page of its web views comes from the
// web application. The origin below names where such pages would live; no backend serves it, so
// in practice only the scripted backend of the tests reports a page there.
#pragma once

#include <string_view>

#include "web/url.hpp"

namespace pemvira::shell {

inline constexpr std::string_view LOCAL_PAGE_SCHEME = "pemvira-app";
inline constexpr std::string_view LOCAL_PAGE_HOST = "localhost";
inline constexpr std::string_view LOCAL_PAGE_ORIGIN = "pemvira-app://localhost";

// True for a page at LOCAL_PAGE_ORIGIN (any path, query or fragment).
bool is_local_page(const web::Url& url);

}  // namespace pemvira::shell
