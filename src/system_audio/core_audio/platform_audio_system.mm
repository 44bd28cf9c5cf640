// On macOS the platform's audio system is Core Audio itself.
#include "system_audio/platform_audio_system.hpp"

#include "system_audio/core_audio/core_audio_system.hpp"

namespace pemvira::audio {

std::unique_ptr<AudioSystem> make_platform_audio_system() {
  return std::make_unique<core_audio::CoreAudioSystem>();
}

}  // namespace pemvira::audio
