// Queries about input devices: the default input by UID, and the channel count of each input
// stream of a device. Neither reports an error: a failure reads as "none" or an empty list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

// The UID of the system's default input device; std::nullopt when there is none, when it cannot
// be read, or when it is the program's own capture device (never taken for the microphone).
std::optional<std::string> default_input_uid(AudioSystem& system);

// The device that `uid` names (kAudioHardwarePropertyTranslateUIDToDevice); kAudioObjectUnknown
// when none does or the look-up fails.
AudioObjectID device_with_uid(AudioSystem& system, std::string_view uid);

// One channel count per input stream of `device`, in stream order, cut at the first entry that
// does not lie wholly inside the data the device reports.
std::vector<std::uint32_t> input_channel_counts(AudioSystem& system, AudioObjectID device);

}  // namespace pemvira::audio
