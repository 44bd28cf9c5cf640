/*
 * Answers questions about input devices through AudioSystem property reads, turning every failed
 * status into an empty result. The default input is found in two steps, first the device id and
 * then its UID, whereas the reverse look-up takes one translated read. Channel counts come from a
 * variable-length buffer list that is sized, fetched and then parsed from raw bytes. Nothing is
 * cached, so each call reads the system afresh.
 */
#include "system_audio/input_devices.hpp"

#include <cstring>

#include "system_audio/capture_device.hpp"

namespace pemvira::audio {
namespace {

// Copies with memcpy because a byte offset need not be aligned for a 32-bit read. The caller must
// make sure that offset + 4 lies within `bytes`.
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<std::string> default_input_uid(AudioSystem& system) {
  AudioObjectID device = kAudioObjectUnknown;
  std::uint32_t size = sizeof device;
  const AudioObjectPropertyAddress default_input{kAudioHardwarePropertyDefaultInputDevice,
                                                 kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
  // A successful read can still yield kAudioObjectUnknown, so both the status and the id are
  // checked before the UID is asked for.
  if (system.get_property_data(kAudioObjectSystemObject, default_input, std::nullopt, &size,
                               &device) != kAudioHardwareNoError ||
      device == kAudioObjectUnknown) {
    return std::nullopt;
  }

  const AudioObjectPropertyAddress device_uid{kAudioDevicePropertyDeviceUID,
                                              kAudioObjectPropertyScopeGlobal,
                                              kAudioObjectPropertyElementMain};
  StringProperty uid = system.get_string_property(device, device_uid);
  if (uid.status != kAudioHardwareNoError || !uid.value || *uid.value == CAPTURE_DEVICE_UID) {
    return std::nullopt;
  }
  return std::move(uid.value);
}

AudioObjectID device_with_uid(AudioSystem& system, std::string_view uid) {
  AudioObjectID device = kAudioObjectUnknown;
  std::uint32_t size = sizeof device;
  const AudioObjectPropertyAddress translate{kAudioHardwarePropertyTranslateUIDToDevice,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
  // The UID travels as the qualifier, the input of the translation, and the property is read from
  // the system object because no device is known yet.
  if (system.get_property_data(kAudioObjectSystemObject, translate, std::string(uid), &size,
                               &device) != kAudioHardwareNoError) {
    return kAudioObjectUnknown;
  }
  return device;
}

std::vector<std::uint32_t> input_channel_counts(AudioSystem& system, AudioObjectID device) {
  const AudioObjectPropertyAddress stream_configuration{kAudioDevicePropertyStreamConfiguration,
                                                        kAudioObjectPropertyScopeInput,
                                                        kAudioObjectPropertyElementMain};
  std::uint32_t size = 0;
  if (system.get_property_data_size(device, stream_configuration, &size) != kAudioHardwareNoError ||
      size == 0) {
    return {};
  }
  std::vector<std::uint8_t> buffer(size, 0);
  // A separate copy goes to the call as its in/out size, so `size` stays the true length of the
  // buffer for the checks below.
  std::uint32_t io_size = size;
  if (system.get_property_data(device, stream_configuration, std::nullopt, &io_size,
                               buffer.data()) != kAudioHardwareNoError ||
      size < sizeof(std::uint32_t)) {
    return {};
  }

  // The bounds are those of the announced size: the buffer is zero-filled to it.
  const std::uint32_t announced = read_u32(buffer, 0);
  std::vector<std::uint32_t> counts;
  // The 64-bit index keeps the offset product from wrapping when the announced count is very
  // large.
  for (std::uint64_t i = 0; i < announced; ++i) {
    const std::uint64_t entry = kBufferListFirstBufferOffset + kAudioBufferSize * i;
    // The whole entry must fit, not just its start. With a first offset of 8 and entries of 16
    // bytes, say, 40 bytes hold two entries (ending at 24 and 40), and a third would end at 56.
    if (entry + kAudioBufferSize > size) {
      break;
    }
    counts.push_back(read_u32(buffer, static_cast<std::size_t>(entry)));
  }
  return counts;
}

}  // namespace pemvira::audio
