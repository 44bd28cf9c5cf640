// On Linux the platform's audio system is the sound server, reached through libpulse. Creating
// the adapter connects to nothing: the first capture start does.
#include "system_audio/platform_audio_system.hpp"

#include "system_audio/pulse/pulse_audio_system.hpp"

namespace pemvira::audio {

std::unique_ptr<AudioSystem> make_platform_audio_system() {
  return std::make_unique<pulse::PulseAudioSystem>();
}

}  // namespace pemvira::audio
