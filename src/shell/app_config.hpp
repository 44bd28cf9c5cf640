// The built-in application configuration: identity, bundle data, URL schemes and the resolved
// permission table, all fixed when the application is built. Built once at start-up from the
// files of manifest/ embedded in the executable, then immutable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/permission_table.hpp"
#include "shell/semver.hpp"

namespace pemvira::shell {

struct AppConfig {
  std::string product_name;
  SemVer version;
  std::string identifier;  // bundle identifier
  std::string package_name;
  std::string description;
  std::string authors;
  std::vector<std::string> windows;  // labels of windows declared here (the program makes its own)
  std::optional<std::string> frontend;  // pages carried inside the application; none
  std::optional<std::string> csp;       // content-security policy; none
  bool freeze_prototype = false;
  std::optional<std::string> tray_icon;        // none
  std::vector<std::string> bundle_icons;       // paths relative to the project root, in order
  std::vector<std::uint8_t> window_icon_rgba;  // 32x32 pixels, RGBA, 8 bits each: 4,096 bytes
  std::vector<std::string> capabilities;       // identifiers of the capabilities in force, in order
  std::vector<std::string> url_schemes;        // schemes routed to the URL-scheme handler
  PermissionTable permissions;
  std::string production_origin;  // the web application's origin: its pages record
};

inline constexpr std::size_t WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t WINDOW_ICON_BYTES = WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4;

// The texts the configuration is built from.
struct ManifestTexts {
  std::string_view config;           // manifest/app.json
  std::string_view app_permissions;  // manifest/permissions.json: the program's own permissions
  std::vector<std::string_view> capabilities;  // manifest/capabilities/*.json
  std::string_view shell_permissions;  // the shell's built-in commands and default permission sets
  std::string_view production_origin;  // replaces "$PRODUCTION_ORIGIN" in remote URL patterns
  std::string_view window_icon_rgba;   // raw 32x32 RGBA
};

// The texts embedded in the executable at build time.
ManifestTexts embedded_manifest_texts();

// Builds the configuration and table from the embedded manifest files; an error text when a
// version or a pattern does not parse. The overload with texts exists for tests.
std::expected<AppConfig, std::string> build_app_config();
std::expected<AppConfig, std::string> build_app_config(const ManifestTexts& texts);

}  // namespace pemvira::shell
