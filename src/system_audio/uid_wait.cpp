/*
 * Polls a UID look-up against a steady-clock deadline, which changes to the wall clock do not
 * move.
 */
#include "system_audio/uid_wait.hpp"

#include <thread>

#include "system_audio/input_devices.hpp"

namespace pemvira::audio {

bool wait_until_uid_is_free(AudioSystem& system, std::string_view uid,
                            std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (device_with_uid(system, uid) != kAudioObjectUnknown) {
    // Tested after a look-up, so a limit of 0 still looks once.
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace pemvira::audio
