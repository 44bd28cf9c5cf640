#include "system_audio/capture_descriptions.hpp"

#include "system_audio/capture_device.hpp"

namespace pemvira::audio {

TapDescription capture_tap_description() {
  return TapDescription{
      .exclude_processes = {},
      .name = std::string(CAPTURE_DEVICE_NAME),
      .is_private = false,
      .mute_behavior = CATapUnmuted,
  };
}

Dictionary capture_aggregate_description(const std::string& tap_uid,
                                         const std::optional<std::string>& input_uid) {
  const Dictionary tap_entry{
      {kAudioSubTapUIDKey, tap_uid},
      {kAudioSubTapDriftCompensationKey, std::int32_t{1}},
  };
  Dictionary description{
      {kAudioAggregateDeviceNameKey, std::string(CAPTURE_DEVICE_NAME)},
      {kAudioAggregateDeviceUIDKey, std::string(CAPTURE_DEVICE_UID)},
      {kAudioAggregateDeviceIsPrivateKey, std::int32_t{0}},
      {kAudioAggregateDeviceIsStackedKey, std::int32_t{0}},
      // To whoever first runs this on a Mac: Apple's header documents this key for private
      // devices only, and this device is public (other processes record from it). Whether macOS
      // honours or rejects it here has not been seen; if the device is refused or the tap does not
      // start, look here first.
      {kAudioAggregateDeviceTapAutoStartKey, std::int32_t{1}},
      {kAudioAggregateDeviceTapListKey, std::vector<Dictionary>{tap_entry}},
  };
  if (input_uid) {
    const Dictionary sub_device_entry{
        {kAudioSubDeviceUIDKey, *input_uid},
        {kAudioSubDeviceDriftCompensationKey, std::int32_t{0}},
    };
    description.push_back(
        {kAudioAggregateDeviceSubDeviceListKey, std::vector<Dictionary>{sub_device_entry}});
    // The microphone is the device's clock.
    description.push_back({kAudioAggregateDeviceMainSubDeviceKey, *input_uid});
  }
  return description;
}

}  // namespace pemvira::audio
