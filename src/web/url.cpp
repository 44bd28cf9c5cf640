// Url: parsing entry points and the in-place edits the application makes.
#include "web/url.hpp"

#include "web/url_parser.hpp"
#include "web/url_scheme.hpp"

namespace pemvira::web {

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

std::expected<Url, UrlError> Url::parse(std::string_view input, std::string_view base) {
  auto base_url = UrlParser::parse(base, nullptr);
  if (!base_url) {
    return std::unexpected(UrlError{"invalid base URL: " + base_url.error().message});
  }
  // The base is only borrowed from this local for the duration of the call.
  return UrlParser::parse(input, &*base_url);
}

bool Url::is_special() const {
  return detail::is_special_scheme(scheme_);
}

std::optional<std::uint16_t> Url::effective_port() const {
  // An explicit 8080 on https gives 8080; with no port, https gives 443.
  return port_ ? port_ : default_port(scheme_);
}

void Url::set_pathname(std::string_view path) {
  if (opaque_path_) {
    return;
  }
  UrlParser::parse_path(*this, path);
}

void Url::append_query_pair(std::string_view name, std::string_view value) {
  // An absent query becomes an empty one first, so absent and empty both skip the '&'. Adding
  // ("b", "x y") to "a=1" gives "a=1&b=x+y"; to an absent query, "b=x+y".
  std::string& query = query_ ? *query_ : query_.emplace();
  if (!query.empty()) {
    query.push_back('&');
  }
  query += serialize_form_pair(name, value);
}

}  // namespace pemvira::web
