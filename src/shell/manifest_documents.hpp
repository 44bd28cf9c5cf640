// The JSON documents of manifest/ and of the shell's built-in permission sets, read into plain
// values. Reading checks shapes only; meanings (versions, patterns) are checked when the
// configuration is built.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permission_table.hpp"

namespace pemvira::shell {

// One permission: the commands it allows and denies, and an optional scope. A permission with a
// scope and no commands widens the global scope of its facility.
struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::optional<ScopeLists> scope;
};

// The permissions of the program or of one shell facility, with its default set if it has one.
// Members of the default set name permissions of the same manifest, or, when qualified
// ("core:app:default"), of another facility.
struct PermissionManifest {
  std::vector<PermissionEntry> permissions;
  std::optional<std::vector<std::string>> default_set;
};

struct CapabilityDocument {
  std::string identifier;
  std::vector<std::string> windows;      // window-label globs
  std::vector<std::string> webviews;     // web-view-label globs
  bool local = false;                    // covers pages the application serves itself
  std::vector<std::string> remote_urls;  // URL patterns of remote pages
  std::vector<std::string> permissions;  // identifiers, qualified for shell facilities
};

struct ConfigDocument {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::string authors;
  std::vector<std::string> windows;
  std::optional<std::string> frontend;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  std::optional<std::string> tray_icon;
  std::vector<std::string> capabilities;
  std::vector<std::string> icons;
  std::vector<std::string> url_schemes;
};

std::expected<ConfigDocument, std::string> read_config_document(std::string_view text);
std::expected<PermissionManifest, std::string> read_permission_manifest(std::string_view text);
// Facility name ("core:app", "opener", ...) to its manifest.
std::expected<std::map<std::string, PermissionManifest, std::less<>>, std::string>
read_permission_sets(std::string_view text);
std::expected<CapabilityDocument, std::string> read_capability_document(std::string_view text);

}  // namespace pemvira::shell
