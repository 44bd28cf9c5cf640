// The audio-system boundary over Core Audio itself: each call goes straight to its Core Audio
// function, with the tap and aggregate descriptions built as the Foundation objects that Core Audio
// takes. Plain C++ header; the implementation is Objective-C++.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "system_audio/audio_system.hpp"

namespace pemvira::audio::core_audio {

class CoreAudioSystem final : public AudioSystem {
 public:
  CoreAudioSystem();
  // Every listener must have been removed.
  ~CoreAudioSystem() override;
  CoreAudioSystem(const CoreAudioSystem&) = delete;
  CoreAudioSystem& operator=(const CoreAudioSystem&) = delete;

  OSStatus create_process_tap(const TapDescription& description, AudioObjectID* out_tap) override;
  OSStatus destroy_process_tap(AudioObjectID tap) override;
  OSStatus create_aggregate_device(const Dictionary& description,
                                   AudioObjectID* out_device) override;
  OSStatus destroy_aggregate_device(AudioObjectID device) override;
  OSStatus get_property_data_size(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                  std::uint32_t* out_size) override;
  OSStatus get_property_data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const std::optional<std::string>& qualifier, std::uint32_t* io_size,
                             void* out_data) override;
  StringProperty get_string_property(AudioObjectID object,
                                     const AudioObjectPropertyAddress& address) override;
  StringListProperty get_string_list_property(AudioObjectID object,
                                              const AudioObjectPropertyAddress& address) override;
  OSStatus set_string_list_property(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                    const std::vector<std::string>& values) override;
  OSStatus set_string_property(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               const std::string& value) override;
  // Listeners run on a serial queue of this object's own; removal waits for one that runs.
  OSStatus add_property_listener(AudioObjectID object, const AudioObjectPropertyAddress& address,
                                 std::shared_ptr<const PropertyListener> listener) override;
  OSStatus remove_property_listener(
      AudioObjectID object, const AudioObjectPropertyAddress& address,
      const std::shared_ptr<const PropertyListener>& listener) override;

 private:
  struct Listeners;  // the blocks handed to Core Audio, and their queue (Objective-C)
  std::unique_ptr<Listeners> listeners_;
};

}  // namespace pemvira::audio::core_audio
