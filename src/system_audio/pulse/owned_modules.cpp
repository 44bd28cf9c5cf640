/*
 * Keeps one slot per role with the load that filled it, and finds the matching modules by
 * comparing those loads with a fresh server listing. Loading fills a slot, listing reads the
 * slots, and release or forgetting empties them. The slots carry no lock of their own, and the
 * host is held by plain pointer, so it has to outlive this value, whose destructor may still send
 * requests.
 */
#include "system_audio/pulse/owned_modules.hpp"

#include <chrono>
#include <utility>

namespace pemvira::audio::pulse {
namespace {

// What a value that goes while still holding modules gives their release.
constexpr auto kReleaseTime = std::chrono::milliseconds(1000);

bool is_load(const ModuleInfo& module, const ModuleLoad& load) {
  return module.name == load.module && module.arguments == load.arguments;
}

}  // namespace

// The exchange matters: a moved-from optional still counts as engaged, so without it the
// destructor of `other` would unload the modules that now belong here.
OwnedModules::OwnedModules(OwnedModules&& other) noexcept
    : host_(other.host_), held_(std::exchange(other.held_, {})) {}

OwnedModules::~OwnedModules() {
  (void)release(RoleSet::all(), Clock::now() + kReleaseTime);
}

Result<void> OwnedModules::load(ModuleRole role, ModuleLoad load, Deadline deadline) {
  auto& held = held_[index(role)];
  // Emptied before the request, so a refused load leaves the role empty instead of holding the
  // previous module.
  held.reset();
  auto loaded = host_->load_module(load.module, load.arguments, deadline);
  if (!loaded) {
    if (loaded.error().fault != Fault::refused) {
      held = std::move(load);
    }
    return std::unexpected(loaded.error());
  }
  held = std::move(load);
  return {};
}

Result<RoleSet> OwnedModules::listed(Deadline deadline) {
  auto modules = host_->modules(deadline);
  if (!modules) {
    return std::unexpected(modules.error());
  }
  RoleSet found;
  for (std::size_t i = 0; i < kModuleRoles; ++i) {
    if (!held_[i]) {
      continue;
    }
    for (const ModuleInfo& module : *modules) {
      if (is_load(module, *held_[i])) {
        found.add(static_cast<ModuleRole>(i));
        break;
      }
    }
  }
  return found;
}

Result<RoleSet> OwnedModules::release(RoleSet roles, Deadline deadline) {
  // With nothing held in these roles the release succeeds without asking the server, so it works
  // even when the server is gone.
  bool any = false;
  for (std::size_t i = 0; i < kModuleRoles; ++i) {
    any = any || (held_[i] && roles.contains(static_cast<ModuleRole>(i)));
  }
  if (!any) {
    return RoleSet{};
  }
  auto modules = host_->modules(deadline);
  if (!modules) {
    return std::unexpected(modules.error());
  }
  RoleSet unloaded;
  std::optional<Failure> refused;
  // The index is unsigned, so the test comes before the decrement: with 3 roles the body sees 2,
  // 1, 0 and stops.
  for (std::size_t i = kModuleRoles; i-- > 0;) {
    const auto role = static_cast<ModuleRole>(i);
    if (!held_[i] || !roles.contains(role)) {
      continue;
    }
    bool kept = false;
    // Every module listed as this load: a load that timed out and was sent again can have
    // happened twice.
    for (const ModuleInfo& module : *modules) {
      if (!is_load(module, *held_[i])) {
        continue;
      }
      if (auto done = host_->unload_module(module.index, deadline); !done) {
        if (done.error().fault != Fault::refused) {
          return std::unexpected(done.error());
        }
        // A refusal does not stop the loop: older roles are still tried, and the failure is
        // returned at the end in place of the set of unloaded roles.
        refused = done.error();
        kept = true;
      } else {
        unloaded.add(role);
      }
    }
    // If two modules match and one unload is refused, the role stays held, so a later release
    // looks for it again.
    if (!kept) {
      held_[i].reset();
    }
  }
  if (refused) {
    return std::unexpected(*refused);
  }
  return unloaded;
}

void OwnedModules::forget() {
  held_ = {};
}

}  // namespace pemvira::audio::pulse
