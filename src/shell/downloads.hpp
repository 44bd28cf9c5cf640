// Which downloads a window takes, and under which name a download lands in the user's download
// folder. The backends ask these; the rules live here once.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "web/url.hpp"

namespace pemvira::shell {

// A main-frame navigation to a blob: or data: address is a download, never a page: it is what
// <a download> of a document the page made gives, and a window never shows such a page.
bool is_download_address(const web::Url& url);

// A download is the web application's, and is taken, when the page that started it is of the
// application's origin (the origin of `app`, the window's first address) and the address is of
// that origin too, or a blob: of it, or data:. Everything else is refused.
bool download_allowed(const web::Url& download, const std::optional<web::Url>& page,
                      const web::Url& app);

// A document that an embedded frame's navigation brings and the window would save instead of show
// (an attachment, a type it cannot show) is the web application's when a document of its origin
// started that navigation (the request's "Sec-Fetch-Site" is `fetch_site`) and the address is of
// its origin too. A frame of another origin saves nothing, not even a file of the application's.
bool frame_download_allowed(const web::Url& download, std::string_view fetch_site,
                            const web::Url& app);

// The suggested file name made safe to create inside the download folder: its last path segment,
// without control characters and without leading dots or spaces or trailing dots and spaces;
// "download" when nothing is left.
std::string clean_download_name(std::string_view suggested);

// `name` itself, or "stem (1).ext", "stem (2).ext", ...: the first that `taken` says is free.
std::string unique_download_name(const std::string& name,
                                 const std::function<bool(const std::string&)>& taken);

}  // namespace pemvira::shell
