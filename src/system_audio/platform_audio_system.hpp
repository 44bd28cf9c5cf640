// The audio system of the platform the program is built for (Core Audio on macOS, the
// PulseAudio-protocol sound server on Linux). Declared here, defined by the one adapter the build
// links in, so that start-up never names an adapter.
#pragma once

#include <memory>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

// The platform's audio system. Creating it must not connect to the sound server or touch the
// capture log: that happens on the first call a capture makes.
std::unique_ptr<AudioSystem> make_platform_audio_system();

}  // namespace pemvira::audio
