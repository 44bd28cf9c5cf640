// The Japanese texts the page shows when a capture cannot be started, for each platform.
#pragma once

#include <string_view>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

enum class CaptureFailure {
  tap_not_created,     // the system's output audio could not be tapped
  tap_uid_unreadable,  // the tap exists but cannot be named in the device description
  device_not_created,  // the combined input device could not be created
};

enum class Platform { macos, linux_desktop };

#if defined(__APPLE__)
inline constexpr Platform kBuildPlatform = Platform::macos;
#else
inline constexpr Platform kBuildPlatform = Platform::linux_desktop;
#endif

// The message for `failure` as the user of `platform` should read it.
std::string_view user_message(CaptureFailure failure, Platform platform = kBuildPlatform);

// The failure to report when the step that failed with `status` was `step`. On Linux a sound
// server that stopped answering (kAudioHardwareNotRunningError) is what the user must hear about,
// whichever step it stopped at.
CaptureFailure reported_failure(CaptureFailure step, OSStatus status,
                                Platform platform = kBuildPlatform);

}  // namespace pemvira::audio
