// What the capture asks the audio system for: the tap description and the aggregate-device
// description, both built afresh on every start.
#pragma once

#include <optional>
#include <string>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

// A mono mix of every process's output (none excluded), named like the device, visible to other
// processes, and still playing on its output device.
TapDescription capture_tap_description();

// The device: name, fixed UID, public, not stacked, taps started automatically, the one tap with
// drift compensation; with a microphone, that device as the only sub-device and the clock source.
Dictionary capture_aggregate_description(const std::string& tap_uid,
                                         const std::optional<std::string>& input_uid);

}  // namespace pemvira::audio
