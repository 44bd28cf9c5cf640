// The tap's stream format as the capture's ready line shows it.
#pragma once

#include <optional>
#include <string>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

// "48000Hz 1ch" from the tap's AudioStreamBasicDescription; std::nullopt when it cannot be read.
std::optional<std::string> tap_format_text(AudioSystem& system, AudioObjectID tap);

}  // namespace pemvira::audio
