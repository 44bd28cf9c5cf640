#include "shell/local_pages.hpp"

namespace pemvira::shell {

bool is_local_page(const web::Url& url) {
  // The scheme is not special, so the URL's origin is opaque: compare its parts instead.
  return url.scheme() == LOCAL_PAGE_SCHEME && url.serialized_host() == LOCAL_PAGE_HOST &&
         !url.explicit_port().has_value() && url.username().empty() && url.password().empty();
}

}  // namespace pemvira::shell
