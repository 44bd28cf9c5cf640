#include "shell/gtk/origin_scope.hpp"

#include <algorithm>

#include "web/url.hpp"

namespace pemvira::shell::gtk {
namespace {

bool plain_host(std::string_view host) {
  return !host.empty() && std::ranges::all_of(host, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<OriginScope> origin_scope(std::string_view origin) {
  const auto url = web::Url::parse(origin);
  if (!url || (url->scheme() != "https" && url->scheme() != "http") || !url->serialized_host() ||
      !plain_host(*url->serialized_host())) {
    return std::nullopt;
  }
  // The parser has lowered the host's case and dropped a default port, as location.origin does.
  return OriginScope{url->scheme() + "://" + *url->serialized_host() + "/*", url->origin()};
}

std::string confined_to(const OriginScope& scope, std::string_view source) {
  // By the document's address, as the allow list reads it. The line break keeps a line comment
  // at the end of `source` from swallowing the brace.
  std::string text = "if (location.origin === \"" + scope.origin + "\") {\n";
  text += source;
  text += "\n}\n";
  return text;
}

}  // namespace pemvira::shell::gtk
