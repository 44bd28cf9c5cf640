/*
 * Turns JSON text into the plain document structs. Each public reader hands read_json a function
 * that fills its struct; the helpers throw on a missing required key or a wrong type, and
 * read_json alone catches, so a caller gets either a whole struct or one error text, never a
 * half-filled struct. Keys read through at() are required, while strings() and optional_string()
 * let a key be absent.
 */
#include "shell/manifest_documents.hpp"

#include <nlohmann/json.hpp>

namespace pemvira::shell {

namespace {

using nlohmann::json;

// An absent key and a null both give an empty list. The library iterates a lone value as its
// single element, so "icons": "a.png" reads as one icon; an item that is not a string throws.
std::vector<std::string> strings(const json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.contains(key))
    return out;
  for (const auto& item : object.at(key))
    out.push_back(item.get<std::string>());
  return out;
}

// Null counts as absent, but an empty string is kept as a value.
std::optional<std::string> optional_string(const json& object, const char* key) {
  if (!object.contains(key) || object.at(key).is_null())
    return std::nullopt;
  return object.at(key).get<std::string>();
}

std::vector<json> objects(const json& object, const char* key) {
  std::vector<json> out;
  if (!object.contains(key))
    return out;
  for (const auto& item : object.at(key)) {
    if (!item.is_object())
      throw std::invalid_argument(std::string(key) + " holds a non-object");
    // Copied, since the parsed document lives only until read_json returns.
    out.push_back(item);
  }
  return out;
}

PermissionManifest manifest_from(const json& document) {
  PermissionManifest manifest;
  for (const auto& item : document.at("permissions")) {
    PermissionEntry entry;
    entry.identifier = item.at("identifier").get<std::string>();
    if (item.contains("commands")) {
      entry.allow = strings(item.at("commands"), "allow");
      entry.deny = strings(item.at("commands"), "deny");
    }
    if (item.contains("scope")) {
      // Set even when both lists are empty, so an empty scope stays distinct from none.
      entry.scope =
          ScopeLists{objects(item.at("scope"), "allow"), objects(item.at("scope"), "deny")};
    }
    manifest.permissions.push_back(std::move(entry));
  }
  // An empty default list is still a default set; only an absent or null one leaves it unset.
  if (document.contains("default") && !document.at("default").is_null()) {
    manifest.default_set = strings(document, "default");
  }
  return manifest;
}

// Runs `read` on the parsed text; JSON syntax and shape errors become error texts.
template <class Read>
auto read_json(std::string_view text, std::string_view what, Read read)
    -> std::expected<decltype(read(json())), std::string> {
  try {
    const json document = json::parse(text);
    if (!document.is_object())
      throw std::invalid_argument("not a JSON object");
    return read(document);
  } catch (const std::exception& e) {
    // The prefix tells which document failed: a missing "version" gives a text beginning
    // "application configuration: ".
    return std::unexpected(std::string(what) + ": " + e.what());
  }
}

}  // namespace

std::expected<ConfigDocument, std::string> read_config_document(std::string_view text) {
  return read_json(text, "application configuration", [](const json& d) {
    ConfigDocument config;
    config.product_name = d.at("product_name").get<std::string>();
    config.version = d.at("version").get<std::string>();
    config.identifier = d.at("identifier").get<std::string>();
    const json& package = d.at("package");
    config.package_name = package.at("name").get<std::string>();
    config.description = package.at("description").get<std::string>();
    config.authors = package.at("authors").get<std::string>();
    const json& app = d.at("app");
    for (const auto& window : app.at("windows")) {
      config.windows.push_back(window.at("label").get<std::string>());
    }
    config.frontend = optional_string(app, "frontend");
    const json& security = app.at("security");
    config.csp = optional_string(security, "csp");
    config.freeze_prototype = security.at("freeze_prototype").get<bool>();
    config.capabilities = strings(security, "capabilities");
    config.tray_icon = optional_string(app, "tray_icon");
    // The bundle object is required, its icon list is not.
    config.icons = strings(d.at("bundle"), "icons");
    config.url_schemes = strings(d, "url_schemes");
    return config;
  });
}

std::expected<PermissionManifest, std::string> read_permission_manifest(std::string_view text) {
  return read_json(text, "permission manifest", manifest_from);
}

std::expected<std::map<std::string, PermissionManifest, std::less<>>, std::string>
read_permission_sets(std::string_view text) {
  return read_json(text, "shell permission sets", [](const json& d) {
    std::map<std::string, PermissionManifest, std::less<>> sets;
    for (const auto& [name, manifest] : d.at("plugins").items()) {
      // One malformed manifest throws out of the loop, so no set is returned at all.
      sets.emplace(name, manifest_from(manifest));
    }
    return sets;
  });
}

std::expected<CapabilityDocument, std::string> read_capability_document(std::string_view text) {
  return read_json(text, "capability", [](const json& d) {
    CapabilityDocument capability;
    capability.identifier = d.at("identifier").get<std::string>();
    capability.windows = strings(d, "windows");
    capability.webviews = strings(d, "webviews");
    // Absent means false, but a value that is not a boolean, null included, throws.
    capability.local = d.value("local", false);
    if (d.contains("remote"))
      capability.remote_urls = strings(d.at("remote"), "urls");
    capability.permissions = strings(d, "permissions");
    return capability;
  });
}

}  // namespace pemvira::shell
