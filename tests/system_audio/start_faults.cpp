#include "start_faults.hpp"

namespace pemvira::testing {
namespace {

using audio::CaptureFailure;
using Call = audio::SimulatedAudioSystem::Call;
using System = audio::SimulatedAudioSystem;

constexpr audio::OSStatus kParamError = -50;  // a status Core Audio answers for a bad parameter

}  // namespace

// The names become parts of GoogleTest test names, so they must be unique and hold only letters,
// digits and underscores.
std::vector<StartFault> start_faults() {
  using namespace audio;
  return {
      {.name = "tap_creation_negative_status",
       .inject = [](System& s) { s.fail(Call::create_process_tap, kParamError); },
       .failure = CaptureFailure::tap_not_created,
       .detail = "AudioHardwareCreateProcessTap failed: OSStatus=-50"},
      {.name = "tap_creation_four_char_status",
       .inject =
           [](System& s) { s.fail(Call::create_process_tap, kAudioHardwareIllegalOperationError); },
       .failure = CaptureFailure::tap_not_created,
       .detail = "AudioHardwareCreateProcessTap failed: OSStatus=1852797029"},
      {.name = "tap_creation_id_zero",
       .inject = [](System& s) { s.answer_zero_id(Call::create_process_tap); },
       .failure = CaptureFailure::tap_not_created,
       .detail = "AudioHardwareCreateProcessTap failed: OSStatus=0"},
      {.name = "tap_uid_status",
       .inject =
           [](System& s) {
             // The selector limits the fault to the tap's UID. The same call also reads a device's
             // UID, which has its own rows with a different outcome.
             s.fail(Call::get_string_property, kAudioHardwareUnknownPropertyError,
                    kAudioTapPropertyUID);
           },
       .failure = CaptureFailure::tap_uid_unreadable,
       .detail = "kAudioTapPropertyUID の取得に失敗"},
      {.name = "tap_uid_null",
       .inject = [](System& s) { s.answer_null_string(kAudioTapPropertyUID); },
       .failure = CaptureFailure::tap_uid_unreadable,
       .detail = "kAudioTapPropertyUID の取得に失敗"},
      {.name = "default_input_status",
       .inject =
           [](System& s) {
             // A microphone that cannot be found does not stop the start. The capture goes on with
             // the tap alone, so the ready line shows channels [1] and mic=None.
             s.fail(Call::get_property_data, kParamError, kAudioHardwarePropertyDefaultInputDevice);
           },
       .mic_seen = false},
      {.name = "default_input_id_zero",
       .inject =
           [](System& s) {
             // The call reports success here, but zero is kAudioObjectUnknown and means that there
             // is no default input.
             s.answer_zero_id(Call::get_property_data, kAudioHardwarePropertyDefaultInputDevice);
           },
       .mic_seen = false},
      {.name = "input_uid_status",
       .inject =
           [](System& s) {
             // The device is known in this case but its UID is not. The capture's device names its
             // microphone by UID, so the outcome is the same as with no microphone.
             s.fail(Call::get_string_property, kAudioHardwareBadObjectError,
                    kAudioDevicePropertyDeviceUID);
           },
       .mic_seen = false},
      {.name = "input_uid_null",
       .inject = [](System& s) { s.answer_null_string(kAudioDevicePropertyDeviceUID); },
       .mic_seen = false},
      {.name = "existing_device_lookup_status",
       .inject =
           [](System& s) {
             // This row sets neither a failure nor a flag: a failed look-up for an older device
             // must leave the start and its whole ready line unaffected.
             s.fail(Call::get_property_data, kParamError,
                    kAudioHardwarePropertyTranslateUIDToDevice);
           }},
      {.name = "existing_device_lookup_id_zero",
       .inject =
           [](System& s) {
             s.answer_zero_id(Call::get_property_data, kAudioHardwarePropertyTranslateUIDToDevice);
           }},
      {.name = "device_creation_negative_status",
       .inject = [](System& s) { s.fail(Call::create_aggregate_device, kParamError); },
       .failure = CaptureFailure::device_not_created,
       .detail = "AudioHardwareCreateAggregateDevice failed: OSStatus=-50"},
      {.name = "device_creation_id_zero",
       .inject = [](System& s) { s.answer_zero_id(Call::create_aggregate_device); },
       .failure = CaptureFailure::device_not_created,
       .detail = "AudioHardwareCreateAggregateDevice failed: OSStatus=0"},
      {.name = "stream_configuration_size_status",
       .inject =
           [](System& s) {
             // The size and the data of the stream configuration are asked for in separate calls.
             // Either one failing empties the channel list but leaves the microphone and the tap
             // format in the line.
             s.fail(Call::get_property_data_size, kParamError,
                    kAudioDevicePropertyStreamConfiguration);
           },
       .channels_read = false},
      {.name = "stream_configuration_size_zero",
       .inject =
           [](System& s) {
             s.answer_zero_id(Call::get_property_data_size,
                              kAudioDevicePropertyStreamConfiguration);
           },
       .channels_read = false},
      {.name = "stream_configuration_data_status",
       .inject =
           [](System& s) {
             s.fail(Call::get_property_data, kParamError, kAudioDevicePropertyStreamConfiguration);
           },
       .channels_read = false},
      {.name = "tap_format_status",
       .inject =
           [](System& s) {
             // Only the format is lost. The channel counts come from the device's stream
             // configuration, so they still appear.
             s.fail(Call::get_property_data, kAudioHardwareUnknownPropertyError,
                    kAudioTapPropertyFormat);
           },
       .format_read = false},
  };
}

// GoogleTest finds this function through the namespace of StartFault, so it has to stay beside the
// type. Failure messages then show the row's name.
void PrintTo(const StartFault& fault, std::ostream* out) {
  *out << fault.name;
}

std::string expected_log_line(const StartFault& fault, const std::optional<Microphone>& mic) {
  if (fault.failure) {
    return "capture failed: " + fault.detail;
  }
  const bool with_mic = mic && fault.mic_seen;
  std::string channels = "[]";
  if (fault.channels_read) {
    // Not `"[" + std::to_string(...)`: GCC 12 at -O2 and above reports a false -Wrestrict
    // overlap for a literal plus a temporary string (GCC bug 105329).
    channels =
        with_mic ? std::string("[").append(std::to_string(mic->channels)).append(", 1]") : "[1]";
  }
  return "capture ready: aggregate入力ch=" + channels +
         " tap=" + (fault.format_read ? "Some(\"48000Hz 1ch\")" : std::string("None")) +
         " mic=" + (with_mic ? "Some(\"" + mic->uid + "\")" : std::string("None"));
}

}  // namespace pemvira::testing
