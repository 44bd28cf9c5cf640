// Keeps a live capture device's microphone on the system's default input, so that a headset
// plugged in or pulled out mid-meeting does not leave the microphone channel silent: whenever the
// default input or the set of devices changes, the device's sub-device list is replaced by the
// new default input (or emptied when no microphone is left, which leaves the channel silent until
// one comes). The device itself, and so the page's open track, stays.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio {

class MicrophoneFollower {
 public:
  // Listens on `system` for changes of the default input and of the device list, for the
  // aggregate `device` built on the microphone `input_uid`. A system that refuses the listeners
  // leaves a follower that follows nothing: the device keeps the microphone it was built on.
  MicrophoneFollower(AudioSystem& system, AudioObjectID device, std::string input_uid);
  // Stops listening. Once it returns, no follow() of this follower runs any more.
  ~MicrophoneFollower();
  MicrophoneFollower(const MicrophoneFollower&) = delete;
  MicrophoneFollower& operator=(const MicrophoneFollower&) = delete;

  // The microphone the device carries now; absent while no microphone is left.
  std::optional<std::string> input_uid() const;

  // Brings the device onto the current default input; what the listeners run. A default input
  // that cannot be read, or a sub-device list that cannot be set, changes nothing: the next
  // change tries again.
  void follow();

 private:
  AudioSystem& system_;
  AudioObjectID device_;
  std::mutex follow_mutex_;  // one follow() at a time
  mutable std::mutex uid_mutex_;
  std::optional<std::string> input_uid_;  // guarded by uid_mutex_
  std::shared_ptr<const PropertyListener> listener_;
  std::vector<AudioObjectPropertyAddress> listening_;
};

}  // namespace pemvira::audio
