// The resolved command permissions: which commands pages may call, from which windows and pages.
// Built once at start-up from the capabilities in force and never changed; checks take no lock.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/glob.hpp"
#include "web/url.hpp"
#include "web/url_pattern.hpp"

namespace pemvira::shell {

enum class GrantContext {
  local,   // pages the application serves itself
  remote,  // pages whose URL matches the grant's URL pattern
};

// One way a command may be called.
struct ResolvedGrant {
  GrantContext context = GrantContext::local;
  std::optional<web::UrlPattern> pattern;  // remote grants only
  std::string pattern_text;                // the remote pattern as written, for diagnostics
  std::vector<Glob> windows;               // window labels
  std::vector<Glob> webviews;              // web-view labels
  std::optional<nlohmann::json> scope;
};

// Allowed and denied URLs of one facility's scope; each entry is an object such as
// {"url": "https://*"}.
struct ScopeLists {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

class PermissionTable {
 public:
  using CommandGrants = std::map<std::string, std::vector<ResolvedGrant>, std::less<>>;

  struct Parts {
    CommandGrants allowed;
    CommandGrants denied;
    std::map<std::string, ScopeLists, std::less<>> command_scopes;  // by command
    std::map<std::string, ScopeLists, std::less<>> global_scopes;   // by facility ("opener")
    bool has_app_manifest = false;  // the program has a permission manifest of its own
  };

  PermissionTable() = default;  // admits nothing
  // Fails when a URL pattern of the opener's global scope does not parse.
  static std::expected<PermissionTable, std::string> from_parts(Parts parts);

  // The grants that admit `command` from the page at `page_url` in window `window_label` (web
  // view `webview_label`); `local_page` is true when the application itself serves the page.
  // Empty: refused.
  std::vector<const ResolvedGrant*> admit(std::string_view command, std::string_view window_label,
                                          std::string_view webview_label, const web::Url& page_url,
                                          bool local_page) const;

  // The opener's global URL scope, for the opener's commands when a page calls them.
  bool opener_url_allowed(std::string_view url) const;

  const CommandGrants& allowed_commands() const { return parts_.allowed; }
  const CommandGrants& denied_commands() const { return parts_.denied; }
  const std::map<std::string, ScopeLists, std::less<>>& command_scopes() const {
    return parts_.command_scopes;
  }
  const std::map<std::string, ScopeLists, std::less<>>& global_scopes() const {
    return parts_.global_scopes;
  }
  bool has_app_manifest() const { return parts_.has_app_manifest; }

 private:
  Parts parts_;
  std::vector<web::UrlPattern> opener_allow_;
  std::vector<web::UrlPattern> opener_deny_;
};

}  // namespace pemvira::shell
