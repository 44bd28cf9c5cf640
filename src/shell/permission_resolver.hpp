// Turns the capabilities in force and the permission manifests they name into the resolved
// permission table.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/manifest_documents.hpp"
#include "shell/permission_table.hpp"
#include "web/url_pattern.hpp"

namespace pemvira::shell {

// Written in remote URLs of capabilities; replaced by the production origin.
inline constexpr std::string_view PRODUCTION_ORIGIN_PLACEHOLDER = "$PRODUCTION_ORIGIN";

// A remote URL pattern with its widenings: a missing or empty query, a missing or empty
// fragment, and a missing or empty path or the path "/" alone each match anything.
std::expected<web::UrlPattern, std::string> parse_remote_pattern(std::string_view text);

struct PermissionSources {
  const std::vector<CapabilityDocument>* capabilities = nullptr;  // in force, in order
  const PermissionManifest* app_manifest = nullptr;  // the program's own; null when it has none
  const std::map<std::string, PermissionManifest, std::less<>>* shell_sets = nullptr;
  std::string_view production_origin;
};

std::expected<PermissionTable, std::string> resolve_permissions(const PermissionSources& sources);

}  // namespace pemvira::shell
