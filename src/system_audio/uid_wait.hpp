// Waiting for a device UID to become free again.
#pragma once

#include <chrono>
#include <string_view>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

inline constexpr std::chrono::milliseconds kUidWaitLimit{500};
inline constexpr std::chrono::milliseconds kUidWaitStep{10};

// Core Audio finishes destroying an aggregate device after the destroy call has returned, so a new
// device made at once under the same UID can meet the old one. This looks the UID up
// (kAudioHardwarePropertyTranslateUIDToDevice) every `step` until it names no device, for at
// most `limit`. True when the UID names no device (a failed look-up counts as none); false when
// time ran out.
bool wait_until_uid_is_free(AudioSystem& system, std::string_view uid,
                            std::chrono::milliseconds limit = kUidWaitLimit,
                            std::chrono::milliseconds step = kUidWaitStep);

}  // namespace pemvira::audio
