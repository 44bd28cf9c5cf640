// The capture device this adapter built, while it is live: what it was built from, the modules it
// is made of by role, and the echo canceller that plays into its voice sink. The followers replace
// its microphone's side and its tap's loopback through these modules; none of them finds a module
// again by reading argument strings.
#pragma once

#include <memory>

#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/owned_modules.hpp"
#include "system_audio/pulse/voice_stage.hpp"

namespace pemvira::audio::pulse {

struct LiveDevice {
  DevicePlan plan;
  OwnedModules modules;
  bool on_pipewire = false;
  // While it runs. Declared after the modules, so it stops before any of them is unloaded: a
  // stage whose sink went would take that for a fault.
  std::unique_ptr<VoiceStage> voice_stage{};
  bool voice_off = false;  // the user turned the canceller off
};

// The modules of the device's microphone side: what replacing the microphone unloads and loads.
inline constexpr RoleSet kMicrophoneSide = {ModuleRole::microphone_stage,
                                            ModuleRole::microphone_loopback};

}  // namespace pemvira::audio::pulse
