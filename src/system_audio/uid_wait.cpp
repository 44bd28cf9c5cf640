#include "system_audio/uid_wait.hpp"

#include <string>
#include <thread>

namespace pemvira::audio {

bool wait_until_uid_is_free(AudioSystem& system, std::string_view uid,
                            std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const AudioObjectPropertyAddress address{kAudioHardwarePropertyTranslateUIDToDevice,
                                           kAudioObjectPropertyScopeGlobal,
                                           kAudioObjectPropertyElementMain};
  const std::string qualifier(uid);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    AudioObjectID device = kAudioObjectUnknown;
    std::uint32_t size = sizeof device;
    if (system.get_property_data(kAudioObjectSystemObject, address, qualifier, &size, &device) !=
        kAudioHardwareNoError) {
      return false;
    }
    if (device == kAudioObjectUnknown) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(step);
  }
}

}  // namespace pemvira::audio
