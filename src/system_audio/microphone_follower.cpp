#include "system_audio/microphone_follower.hpp"

#include <utility>
#include <variant>

#include "system_audio/capture_device.hpp"

namespace pemvira::audio {
namespace {

constexpr AudioObjectPropertyAddress global_address(PropertySelector selector) {
  return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// What the default input reads as. Unlike default_input_uid, a read that fails is kept apart
// from "no microphone": a sound server that is slow to answer must not cost the microphone.
struct Unreadable {};
struct NoMicrophone {};
using DefaultInput = std::variant<Unreadable, NoMicrophone, std::string>;

DefaultInput read_default_input(AudioSystem& system) {
  AudioObjectID device = kAudioObjectUnknown;
  std::uint32_t size = sizeof device;
  if (system.get_property_data(kAudioObjectSystemObject,
                               global_address(kAudioHardwarePropertyDefaultInputDevice),
                               std::nullopt, &size, &device) != kAudioHardwareNoError) {
    return Unreadable{};
  }
  if (device == kAudioObjectUnknown) {
    return NoMicrophone{};
  }
  StringProperty uid =
      system.get_string_property(device, global_address(kAudioDevicePropertyDeviceUID));
  if (uid.status != kAudioHardwareNoError || !uid.value) {
    return Unreadable{};
  }
  // The program's own device as the default input is no microphone.
  if (*uid.value == CAPTURE_DEVICE_UID) {
    return NoMicrophone{};
  }
  return std::move(*uid.value);
}

}  // namespace

MicrophoneFollower::MicrophoneFollower(AudioSystem& system, AudioObjectID device,
                                       std::string input_uid)
    : system_(system), device_(device), input_uid_(std::move(input_uid)) {
  listener_ = std::make_shared<const PropertyListener>([this] { follow(); });
  // A microphone that goes away changes the default input; one that comes back under the
  // default's name changes only the device list.
  for (const PropertySelector selector :
       {kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDevices}) {
    const AudioObjectPropertyAddress address = global_address(selector);
    if (system_.add_property_listener(kAudioObjectSystemObject, address, listener_) ==
        kAudioHardwareNoError) {
      listening_.push_back(address);
    }
  }
}

MicrophoneFollower::~MicrophoneFollower() {
  for (const AudioObjectPropertyAddress& address : listening_) {
    (void)system_.remove_property_listener(kAudioObjectSystemObject, address, listener_);
  }
}

std::optional<std::string> MicrophoneFollower::input_uid() const {
  std::lock_guard lock(uid_mutex_);
  return input_uid_;
}

void MicrophoneFollower::follow() {
  std::lock_guard running(follow_mutex_);
  const DefaultInput input = read_default_input(system_);
  if (std::holds_alternative<Unreadable>(input)) {
    return;
  }
  const auto* uid = std::get_if<std::string>(&input);
  std::vector<std::string> wanted;
  if (uid != nullptr) {
    wanted.push_back(*uid);
  }

  const AudioObjectPropertyAddress sub_devices =
      global_address(kAudioAggregateDevicePropertyFullSubDeviceList);
  const StringListProperty carried = system_.get_string_list_property(device_, sub_devices);
  if (carried.status != kAudioHardwareNoError || carried.values != wanted) {
    if (system_.set_string_list_property(device_, sub_devices, wanted) != kAudioHardwareNoError) {
      return;
    }
    // The microphone stays the device's clock, as when the device was built.
    if (uid != nullptr) {
      (void)system_.set_string_property(
          device_, global_address(kAudioAggregateDevicePropertyMainSubDevice), *uid);
    }
  }
  std::lock_guard lock(uid_mutex_);
  input_uid_ = uid != nullptr ? std::optional<std::string>(*uid) : std::nullopt;
}

}  // namespace pemvira::audio
