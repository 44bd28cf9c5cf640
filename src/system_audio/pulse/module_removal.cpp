// Waiting for a source the server is publishing or taking down, and removing modules: those the
// adapter holds by role, and whatever else carries a device's UID or a source's name in its
// arguments (a run that died leaves its modules on the server, and a load that timed out may
// still have happened).
#include <algorithm>
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/pulse_status.hpp"

namespace pemvira::audio::pulse {

OSStatus PulseAudioSystem::wait_for_source(const std::string& name, Deadline deadline,
                                           SourceInfo* out) {
  for (;;) {
    auto info = server_.source_info(name, deadline);
    if (!info) {
      return server_failed(kSourceInfoFailed, info.error());
    }
    if (info->has_value()) {
      if (out != nullptr) {
        *out = **info;
      }
      return kAudioHardwareNoError;
    }
    if (Clock::now() + kPollStep > deadline) {
      return failed(kSourceNotVisible, "source " + name + " did not appear after loading");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

OSStatus PulseAudioSystem::wait_for_source_gone(const std::string& name, Deadline deadline) {
  for (;;) {
    auto info = server_.source_info(name, deadline);
    if (!info) {
      return server_failed(kSourceInfoFailed, info.error());
    }
    if (!info->has_value()) {
      return kAudioHardwareNoError;
    }
    if (Clock::now() + kPollStep > deadline) {
      return failed(kUnloadFailed, "source " + name + " is still there after its removal");
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

OSStatus PulseAudioSystem::remove_source_modules(const std::string& name, Deadline deadline) {
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  OSStatus status = kAudioHardwareNoError;
  bool unloaded_any = false;
  for (const ModuleInfo& module : *modules) {
    if (has_argument(module.arguments, "source_name", name)) {
      if (auto unloaded = server_.unload_module(module.index, deadline); !unloaded) {
        status = server_failed(kUnloadFailed, unloaded.error());
      } else {
        unloaded_any = true;
      }
    }
  }
  // The server answers an unload before the source has left (PulseAudio defers it, PipeWire
  // tears the node down later): a source loaded under the same name meanwhile would be renamed
  // or taken for the old one.
  if (status == kAudioHardwareNoError && unloaded_any) {
    status = wait_for_source_gone(name, deadline);
  }
  return status;
}

OSStatus PulseAudioSystem::remove_helpers(const std::string& uid, Deadline deadline) {
  auto modules = server_.modules(deadline);
  if (!modules) {
    return server_failed(kModuleListFailed, modules.error());
  }
  auto device = server_.source_info(uid, deadline);
  if (!device) {
    return server_failed(kSourceInfoFailed, device.error());
  }
  std::optional<std::uint32_t> keep;
  if (live_tap_) {
    auto tap = server_.source_info(tap_name_, deadline);
    if (!tap) {
      return server_failed(kSourceInfoFailed, tap.error());
    }
    if (tap->has_value()) {
      keep = (*tap)->owner_module;
    }
  }

  // Device first, then loopbacks, the mix, and the remaining stages. Nothing relies on the
  // server's own cascades: on PipeWire a device whose mix vanished is relinked to the speakers.
  std::array<std::vector<std::uint32_t>, 4> order;
  for (const ModuleInfo& module : *modules) {
    const bool owns_device = device->has_value() && (*device)->owner_module == module.index;
    if (module.index == keep || (!owns_device && !carries_name(module.arguments, uid))) {
      continue;
    }
    if (owns_device || has_argument(module.arguments, "source_name", uid)) {
      order[0].push_back(module.index);
    } else if (module.name == "module-loopback") {
      order[1].push_back(module.index);
    } else if (module.name == "module-null-sink") {
      order[2].push_back(module.index);
    } else {
      order[3].push_back(module.index);
    }
  }
  OSStatus status = kAudioHardwareNoError;
  for (const auto& group : order) {
    for (std::uint32_t index : group) {
      if (auto unloaded = server_.unload_module(index, deadline); !unloaded) {
        status = server_failed(kUnloadFailed, unloaded.error());
      }
    }
  }
  // The next device takes the same name (see remove_source_modules).
  if (status == kAudioHardwareNoError && !order[0].empty()) {
    status = wait_for_source_gone(uid, deadline);
  }
  return status;
}

OSStatus PulseAudioSystem::release(OwnedModules& modules, RoleSet roles, ModuleRole source_role,
                                   const std::string& source, Deadline deadline) {
  auto released = modules.release(roles, deadline);
  if (!released) {
    return server_failed(kUnloadFailed, released.error());
  }
  // The server answers an unload before the source has left (see remove_source_modules).
  return released->contains(source_role) ? wait_for_source_gone(source, deadline)
                                         : kAudioHardwareNoError;
}

void PulseAudioSystem::roll_back(OwnedModules& modules, Deadline deadline) {
  if (stalled_ || last_fault_ == Fault::unreachable) {
    modules.forget();
    return;
  }
  (void)modules.release(RoleSet::all(), std::max(deadline, Clock::now() + kRollbackTime));
}

}  // namespace pemvira::audio::pulse
