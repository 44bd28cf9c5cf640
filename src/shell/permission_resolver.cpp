/*
 * Expands each capability in force into plain permissions and spreads their commands over the
 * contexts the capability names, giving the allow and deny tables that PermissionTable answers
 * from. For each capability, its globs and remote patterns are built first, then its identifiers
 * go through Resolver, and last each permission is written once per context. A permission that has
 * a scope but no commands feeds its facility's global scope instead. The first error ends the
 * whole resolution, so a partly filled table is never returned.
 */
#include "shell/permission_resolver.hpp"

namespace pemvira::shell {

namespace {

// One permission that expansion ended at. The entry points into a manifest of the
// PermissionSources, so a leaf must not outlive them.
struct Leaf {
  std::string facility;  // "" for the program's own permissions
  const PermissionEntry* entry;
};

// Looks identifiers up in the manifests. It keeps a reference to the sources, and shell_sets must
// not be null once an identifier names a facility.
class Resolver {
 public:
  explicit Resolver(const PermissionSources& sources) : sources_(sources) {}

  // Expands an identifier (a permission or a default set) into permissions.
  std::expected<void, std::string> expand(std::string_view identifier,
                                          std::string_view facility_context, int depth,
                                          std::vector<Leaf>& out) const {
    // Default sets may name other default sets, or themselves; the limit turns such a cycle into
    // an error instead of endless recursion.
    if (depth > 16) {
      return std::unexpected("permission sets nest too deeply at '" + std::string(identifier) +
                             "'");
    }
    // An identifier without a colon belongs to the facility of the set it was found in. At the top
    // level the context is empty, which selects the program's own manifest.
    std::string facility(facility_context);
    std::string name(identifier);
    // Split at the last colon: "opener:default" gives the facility "opener" and the name
    // "default".
    if (const auto colon = identifier.rfind(':'); colon != std::string_view::npos) {
      facility = std::string(identifier.substr(0, colon));
      name = std::string(identifier.substr(colon + 1));
    }
    const PermissionManifest* manifest = nullptr;
    if (facility.empty()) {
      manifest = sources_.app_manifest;
    } else if (auto it = sources_.shell_sets->find(facility); it != sources_.shell_sets->end()) {
      manifest = &it->second;
    }
    // Reached for an unlisted facility and for a program without a manifest of its own.
    if (!manifest) {
      return std::unexpected("unknown permission '" + std::string(identifier) + "'");
    }
    if (name == "default") {
      if (!manifest->default_set) {
        return std::unexpected("'" + facility + "' has no default permission set");
      }
      // Members are expanded in order into the same list. When one fails, the leaves already added
      // stay in it, so a caller must drop the list on error.
      for (const auto& member : *manifest->default_set) {
        if (auto r = expand(member, facility, depth + 1, out); !r)
          return r;
      }
      return {};
    }
    for (const auto& entry : manifest->permissions) {
      if (entry.identifier == name) {
        out.push_back(Leaf{facility, &entry});
        return {};
      }
    }
    return std::unexpected("unknown permission '" + std::string(identifier) + "'");
  }

 private:
  const PermissionSources& sources_;
};

std::expected<std::vector<Glob>, std::string> globs(const std::vector<std::string>& patterns) {
  std::vector<Glob> out;
  for (const auto& pattern : patterns) {
    auto glob = Glob::parse(pattern);
    if (!glob)
      return std::unexpected(glob.error());
    out.push_back(std::move(*glob));
  }
  return out;
}

// The text must equal the origin parsed from it, so an address with a path after the host is
// refused rather than shortened.
std::expected<std::string, std::string> checked_origin(std::string_view origin) {
  auto url = web::Url::parse(origin);
  if (!url || url->origin() != origin) {
    return std::unexpected("the production origin '" + std::string(origin) +
                           "' is not an origin (scheme://host[:port])");
  }
  return std::string(origin);
}

}  // namespace

std::expected<web::UrlPattern, std::string> parse_remote_pattern(std::string_view text) {
  auto init = web::UrlPattern::parse_constructor_string(text);
  if (!init) {
    return std::unexpected("remote URL '" + std::string(text) + "': " + init.error().message);
  }
  if (!init->protocol) {
    return std::unexpected("remote URL '" + std::string(text) + "' is not absolute");
  }
  if (!init->search || init->search->empty())
    init->search = "*";
  if (!init->hash || init->hash->empty())
    init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
    init->pathname = "*";
  auto pattern = web::UrlPattern::from_init(*init);
  if (!pattern) {
    return std::unexpected("remote URL '" + std::string(text) + "': " + pattern.error().message);
  }
  return std::move(*pattern);
}

// The capabilities pointer must not be null; app_manifest may be.
std::expected<PermissionTable, std::string> resolve_permissions(const PermissionSources& sources) {
  PermissionTable::Parts parts;
  parts.has_app_manifest = sources.app_manifest != nullptr;
  const Resolver resolver(sources);
  for (const auto& capability : *sources.capabilities) {
    // Every error below passes through here, so that it names the capability at fault.
    const auto fail = [&](const std::string& why) {
      return std::unexpected("capability '" + capability.identifier + "': " + why);
    };
    auto windows = globs(capability.windows);
    if (!windows)
      return fail(windows.error());
    auto webviews = globs(capability.webviews);
    if (!webviews)
      return fail(webviews.error());

    // The contexts this capability grants in: local pages first, then each remote pattern.
    std::vector<ResolvedGrant> contexts;
    if (capability.local) {
      contexts.push_back(
          ResolvedGrant{GrantContext::local, std::nullopt, "", *windows, *webviews, std::nullopt});
    }
    for (const auto& written : capability.remote_urls) {
      std::string text = written;
      if (text.starts_with(PRODUCTION_ORIGIN_PLACEHOLDER)) {
        auto origin = checked_origin(sources.production_origin);
        if (!origin)
          return fail(origin.error());
        text = *origin + text.substr(PRODUCTION_ORIGIN_PLACEHOLDER.size());
      }
      auto pattern = parse_remote_pattern(text);
      if (!pattern)
        return fail(pattern.error());
      contexts.push_back(ResolvedGrant{GrantContext::remote, std::move(*pattern), text, *windows,
                                       *webviews, std::nullopt});
    }

    std::vector<Leaf> leaves;
    for (const auto& identifier : capability.permissions) {
      if (auto r = resolver.expand(identifier, "", 0, leaves); !r)
        return fail(r.error());
    }
    for (const auto& leaf : leaves) {
      const PermissionEntry& entry = *leaf.entry;
      const bool has_commands = !entry.allow.empty() || !entry.deny.empty();
      // With no command to hang the scope on, its lists are added to the facility's global ones,
      // which collect entries across all capabilities and carry no window or page context.
      if (entry.scope && !has_commands) {
        auto& global = parts.global_scopes[leaf.facility];
        global.allow.insert(global.allow.end(), entry.scope->allow.begin(),
                            entry.scope->allow.end());
        global.deny.insert(global.deny.end(), entry.scope->deny.begin(), entry.scope->deny.end());
        continue;
      }
      std::optional<nlohmann::json> scope;
      if (entry.scope) {
        scope = nlohmann::json{{"allow", entry.scope->allow}, {"deny", entry.scope->deny}};
      }
      for (const auto& [commands, table] :
           {std::pair{&entry.allow, &parts.allowed}, std::pair{&entry.deny, &parts.denied}}) {
        for (const auto& command : *commands) {
          // The entry is made even when the capability has no contexts; its list then stays empty
          // and matches no call.
          auto& grants = (*table)[command];
          for (const auto& context : contexts) {
            grants.push_back(context);
            // Set on the copy, because the contexts are shared by all permissions of the
            // capability and must stay without a scope.
            grants.back().scope = scope;
          }
        }
      }
    }
  }
  return PermissionTable::from_parts(std::move(parts));
}

}  // namespace pemvira::shell
