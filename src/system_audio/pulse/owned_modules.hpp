// The sound-server modules one part of the capture is made of, each held by its role: loaded
// through this value, found again in the server's list by the very load that made it (module and
// argument string; every argument string names the device's UID and what the module is), and
// unloaded newest role first when released or when the value goes.
//
// Module numbers are not kept: they can be 0, and PipeWire gives the number of a module that went
// to the next one loaded, which may be another client's. A module is unloaded only under the
// number the server lists it with now, and only when the listing shows it as this load.
//
// A leftover of a run that died is no module of this value: the adapter removes those by the
// device's UID in their arguments, before it builds (pulse_audio_system.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/module_host.hpp"

namespace pemvira::audio::pulse {

class RoleSet {
 public:
  constexpr RoleSet() = default;
  constexpr RoleSet(std::initializer_list<ModuleRole> roles) {
    for (const ModuleRole role : roles) {
      add(role);
    }
  }
  static constexpr RoleSet all() {
    RoleSet set;
    set.bits_ = (1u << kModuleRoles) - 1;
    return set;
  }
  constexpr void add(ModuleRole role) { bits_ |= bit(role); }
  constexpr bool contains(ModuleRole role) const { return (bits_ & bit(role)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(const RoleSet&, const RoleSet&) = default;

 private:
  static constexpr unsigned bit(ModuleRole role) { return 1u << static_cast<unsigned>(role); }
  unsigned bits_ = 0;
};

class OwnedModules {
 public:
  explicit OwnedModules(ModuleHost& host) : host_(&host) {}
  OwnedModules(OwnedModules&& other) noexcept;
  OwnedModules& operator=(OwnedModules&&) = delete;
  OwnedModules(const OwnedModules&) = delete;
  OwnedModules& operator=(const OwnedModules&) = delete;
  // Releases what is still held, within about a second.
  ~OwnedModules();

  // Loads the module of `role`, held from then on in place of the one held in that role before
  // (which the caller has seen gone). A load that the server may yet have carried out (it did not
  // answer in time, or the connection broke on the way) stays held as well, so that a listing
  // finds it and a release removes it.
  Result<void> load(ModuleRole role, ModuleLoad load, Deadline deadline);
  bool holds(ModuleRole role) const { return held_[index(role)].has_value(); }
  // The held roles whose modules the server lists now.
  Result<RoleSet> listed(Deadline deadline);
  // Unloads the held modules of `roles`, newest role first, and says which it unloaded; one the
  // server no longer lists is let go without a request. One whose unload the server refused stays
  // held. A request the server does not answer, or a lost connection, ends the release with the
  // remaining modules still held.
  Result<RoleSet> release(RoleSet roles, Deadline deadline);
  // Lets go of every module without a request: the server took them along when it went, or it
  // stopped answering and the adapter removes them by name once it answers again.
  void forget();

 private:
  static constexpr std::size_t index(ModuleRole role) { return static_cast<std::size_t>(role); }

  ModuleHost* host_;
  std::array<std::optional<ModuleLoad>, kModuleRoles> held_{};
};

}  // namespace pemvira::audio::pulse
