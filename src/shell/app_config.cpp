/*
 * Turns the manifest texts into one AppConfig, or into the text of the first error met. The
 * documents are read and checked first, then the capabilities in force are picked from those
 * defined, and the permission table is resolved from them. The result is filled in only after
 * every step that can fail, so a caller never receives a partly built configuration.
 */
#include "shell/app_config.hpp"

#include <map>

#include "shell/manifest_documents.hpp"
#include "shell/permission_resolver.hpp"

namespace pemvira::shell {

std::expected<AppConfig, std::string> build_app_config() {
  return build_app_config(embedded_manifest_texts());
}

std::expected<AppConfig, std::string> build_app_config(const ManifestTexts& texts) {
  auto document = read_config_document(texts.config);
  if (!document)
    return std::unexpected(document.error());
  auto version = SemVer::parse(document->version);
  if (!version)
    return std::unexpected(version.error());
  // A raw RGBA text has no header to check, so its length is the only test: 32 x 32 x 4 = 4,096
  // bytes.
  if (texts.window_icon_rgba.size() != WINDOW_ICON_BYTES) {
    return std::unexpected("the window icon holds " +
                           std::to_string(texts.window_icon_rgba.size()) +
                           " bytes, not 32x32 RGBA (" + std::to_string(WINDOW_ICON_BYTES) + ")");
  }

  std::optional<PermissionManifest> app_manifest;
  // The program's own permissions are optional: with an empty text the resolver gets a null
  // pointer for them.
  if (!texts.app_permissions.empty()) {
    auto manifest = read_permission_manifest(texts.app_permissions);
    if (!manifest)
      return std::unexpected(manifest.error());
    app_manifest = std::move(*manifest);
  }
  auto shell_sets = read_permission_sets(texts.shell_permissions);
  if (!shell_sets)
    return std::unexpected(shell_sets.error());

  std::map<std::string, CapabilityDocument, std::less<>> available;
  for (const auto text : texts.capabilities) {
    auto capability = read_capability_document(text);
    if (!capability)
      return std::unexpected(capability.error());
    // Copied before the capability is moved into the map, because the error text below still needs
    // it.
    const std::string identifier = capability->identifier;
    if (!available.emplace(identifier, std::move(*capability)).second) {
      return std::unexpected("capability '" + identifier + "' is defined twice");
    }
  }
  std::vector<CapabilityDocument> in_force;
  // The order of the configuration document decides the order here, not that of the map. A
  // capability that is defined but not listed has no effect, though its text must still be
  // readable.
  for (const auto& identifier : document->capabilities) {
    auto it = available.find(identifier);
    if (it == available.end()) {
      return std::unexpected("capability '" + identifier + "' is in force but not defined");
    }
    in_force.push_back(it->second);
  }

  // The sources are passed as pointers to locals of this function, which outlive the call.
  auto table = resolve_permissions(PermissionSources{
      &in_force, app_manifest ? &*app_manifest : nullptr, &*shell_sets, texts.production_origin});
  if (!table)
    return std::unexpected(table.error());

  // From here on the document is emptied field by field, so nothing below may read a field that
  // was already moved.
  AppConfig config;
  config.product_name = std::move(document->product_name);
  config.version = std::move(*version);
  config.identifier = std::move(document->identifier);
  config.package_name = std::move(document->package_name);
  config.description = std::move(document->description);
  config.authors = std::move(document->authors);
  config.windows = std::move(document->windows);
  config.frontend = std::move(document->frontend);
  config.csp = std::move(document->csp);
  config.freeze_prototype = document->freeze_prototype;
  config.tray_icon = std::move(document->tray_icon);
  config.bundle_icons = std::move(document->icons);
  config.window_icon_rgba.assign(texts.window_icon_rgba.begin(), texts.window_icon_rgba.end());
  config.production_origin = texts.production_origin;
  config.capabilities = std::move(document->capabilities);
  config.url_schemes = std::move(document->url_schemes);
  config.permissions = std::move(*table);
  return config;
}

}  // namespace pemvira::shell
