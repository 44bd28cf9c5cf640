/*
 * Rules for downloads as plain functions of their arguments: the origin checks decide whether one
 * is taken, and the name functions turn a suggested name into a free one. Cleaning belongs before
 * the search for a free name, which keeps the name's characters as they are.
 */
#include "shell/downloads.hpp"

#include <string>

namespace pemvira::shell {

bool is_download_address(const web::Url& url) {
  return url.scheme() == "blob" || url.scheme() == "data";
}

bool download_allowed(const web::Url& download, const std::optional<web::Url>& page,
                      const web::Url& app) {
  const std::string origin = app.origin();
  // Opaque origins all read "null" and would compare equal as text, so an application without a
  // real origin is turned away first.
  if (origin == "null" || !page || page->origin() != origin) {
    return false;
  }
  // A blob: address's origin is that of the document that made it.
  return download.scheme() == "data" || download.origin() == origin;
}

bool frame_download_allowed(const web::Url& download, std::string_view fetch_site,
                            const web::Url& app) {
  const std::string origin = app.origin();
  return origin != "null" && fetch_site == "same-origin" && download.origin() == origin;
}

std::string clean_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (const char c : suggested) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are kept rather than counted as negative and
    // dropped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      name += c;
    }
  }
  // Runs after control characters are gone, since removing one can expose a leading dot. "
  // .report.pdf. " becomes "report.pdf".
  const auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) {
    return "download";
  }
  const auto last = name.find_last_not_of(". ");
  return name.substr(first, last - first + 1);
}

std::string unique_download_name(const std::string& name,
                                 const std::function<bool(const std::string&)>& taken) {
  if (!taken(name)) {
    return name;
  }
  const auto dot = name.rfind('.');
  // A leading dot starts no extension: ".profile" gives ".profile (1)", while "a.tar.gz" gives
  // "a.tar (1).gz".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : "";
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
    if (!taken(candidate)) {
      return candidate;
    }
  }
}

}  // namespace pemvira::shell
