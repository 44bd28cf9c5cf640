/*
 * Answers at call time whether a page may call a command and whether the opener may open a URL. In
 * both, a matching denial wins over anything allowed, and what nothing allows is refused. The
 * opener's URL patterns are compiled once, in from_parts, so a bad one fails there and not during
 * a check.
 */
#include "shell/permission_table.hpp"

namespace pemvira::shell {

namespace {

// The place matches when any window glob or any web-view glob does; a grant with both lists empty
// matches nowhere. A local page never matches a remote grant, even if its URL fits the pattern.
bool grant_matches(const ResolvedGrant& grant, std::string_view window_label,
                   std::string_view webview_label, const web::Url& page_url, bool local_page) {
  bool place = false;
  for (const auto& glob : grant.windows)
    place = place || glob.matches(window_label);
  for (const auto& glob : grant.webviews)
    place = place || glob.matches(webview_label);
  if (!place)
    return false;
  if (grant.context == GrantContext::local)
    return local_page;
  return !local_page && grant.pattern && grant.pattern->test(page_url);
}

std::expected<std::vector<web::UrlPattern>, std::string> url_patterns(
    const std::vector<nlohmann::json>& entries) {
  std::vector<web::UrlPattern> out;
  for (const auto& entry : entries) {
    // Checked in this order because at() throws on a missing key. A malformed entry is an error,
    // not skipped: a dropped deny entry would silently widen the scope.
    if (!entry.is_object() || !entry.contains("url") || !entry.at("url").is_string()) {
      return std::unexpected("opener scope entry " + entry.dump() + " has no \"url\" text");
    }
    auto pattern = web::UrlPattern::parse(entry.at("url").get<std::string>());
    if (!pattern)
      return std::unexpected("opener scope: " + pattern.error().message);
    out.push_back(std::move(*pattern));
  }
  return out;
}

}  // namespace

std::expected<PermissionTable, std::string> PermissionTable::from_parts(Parts parts) {
  PermissionTable table;
  // Without an opener scope both lists stay empty, and opener_url_allowed refuses every URL.
  if (auto it = parts.global_scopes.find("opener"); it != parts.global_scopes.end()) {
    auto allow = url_patterns(it->second.allow);
    if (!allow)
      return std::unexpected(allow.error());
    auto deny = url_patterns(it->second.deny);
    if (!deny)
      return std::unexpected(deny.error());
    table.opener_allow_ = std::move(*allow);
    table.opener_deny_ = std::move(*deny);
  }
  // Moved last, since the iterator above reads from it.
  table.parts_ = std::move(parts);
  return table;
}

// The pointers lead into this table, which must outlive them. Scopes are handed back with the
// grants, not evaluated here.
std::vector<const ResolvedGrant*> PermissionTable::admit(std::string_view command,
                                                         std::string_view window_label,
                                                         std::string_view webview_label,
                                                         const web::Url& page_url,
                                                         bool local_page) const {
  if (auto denied = parts_.denied.find(command); denied != parts_.denied.end()) {
    for (const auto& grant : denied->second) {
      if (grant_matches(grant, window_label, webview_label, page_url, local_page))
        return {};
    }
  }
  std::vector<const ResolvedGrant*> admitted;
  if (auto allowed = parts_.allowed.find(command); allowed != parts_.allowed.end()) {
    for (const auto& grant : allowed->second) {
      if (grant_matches(grant, window_label, webview_label, page_url, local_page)) {
        admitted.push_back(&grant);
      }
    }
  }
  return admitted;
}

bool PermissionTable::opener_url_allowed(std::string_view url) const {
  auto parsed = web::Url::parse(url);
  if (!parsed)
    return false;
  for (const auto& pattern : opener_deny_) {
    if (pattern.test(*parsed))
      return false;
  }
  for (const auto& pattern : opener_allow_) {
    if (pattern.test(*parsed))
      return true;
  }
  return false;
}

}  // namespace pemvira::shell
