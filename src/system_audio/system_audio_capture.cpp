/*
 * Builds a capture in a fixed order and later answers whether it still matches the system. The tap
 * comes first because the aggregate device's description needs the tap's UID; the default
 * microphone is read next, any earlier device of the same UID is cleared, and only then is the new
 * device made and, if there is a microphone, followed. Each object gets its owner as soon as its
 * creation has succeeded, so an early return releases what was built. The later queries compare
 * fresh look-ups with the IDs and UIDs held here.
 */
#include "system_audio/system_audio_capture.hpp"

#include <utility>
#include <vector>

#include "system_audio/capture_descriptions.hpp"
#include "system_audio/capture_device.hpp"
#include "system_audio/capture_log.hpp"
#include "system_audio/capture_messages.hpp"
#include "system_audio/debug_text.hpp"
#include "system_audio/input_devices.hpp"
#include "system_audio/tap_format.hpp"
#include "system_audio/uid_wait.hpp"

namespace pemvira::audio {
namespace {

constexpr AudioObjectPropertyAddress global_address(PropertySelector selector) {
  return {selector, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
}

// Releases what the failed start built, then writes its one line: the system's own reason, where
// it gives one, follows the detail.
std::unexpected<CaptureError> fail(AudioSystem& system, OwnedProcessTap* tap, CaptureFailure step,
                                   OSStatus status, std::string log_detail) {
  // Read before the tap is released, so the reason logged is the one that stood when the step
  // failed.
  const std::string reason = system.last_failure();
  if (tap != nullptr) {
    tap->reset();
  }
  if (!reason.empty()) {
    log_detail += " (" + reason + ")";
  }
  record("capture failed: " + log_detail);
  return std::unexpected(CaptureError{std::string(user_message(reported_failure(step, status))),
                                      std::move(log_detail)});
}

// A device of the program's UID left by an earlier start or an earlier run would clash with the
// new one; it goes first. A failed look-up changes nothing.
void remove_existing_capture_device(AudioSystem& system) {
  // The destroy status is dropped: a device that stays is met again by the wait in start and then
  // by the create call.
  if (const AudioObjectID existing = device_with_uid(system, CAPTURE_DEVICE_UID);
      existing != kAudioObjectUnknown) {
    (void)system.destroy_aggregate_device(existing);
  }
}

std::string ready_line(const std::vector<std::uint32_t>& channel_counts,
                       const std::optional<std::string>& tap_format,
                       const std::optional<std::string>& input_uid) {
  return "capture ready: aggregate入力ch=" + number_list(channel_counts) +
         " tap=" + optional_text(tap_format) + " mic=" + optional_text(input_uid);
}

}  // namespace

SystemAudioCapture::SystemAudioCapture(AudioSystem& system, std::optional<std::string> input_uid,
                                       OwnedProcessTap tap, OwnedAggregateDevice aggregate,
                                       std::unique_ptr<MicrophoneFollower> follower)
    : system_(&system),
      input_uid_(std::move(input_uid)),
      tap_(std::move(tap)),
      aggregate_(std::move(aggregate)),
      follower_(std::move(follower)) {}

SystemAudioCapture& SystemAudioCapture::operator=(SystemAudioCapture&& other) noexcept {
  if (this != &other) {
    // Follower, device, tap: the reverse of the declaration order. A defaulted assignment would go
    // in declaration order and replace the tap while the old device still contains it.
    follower_.reset();
    aggregate_.reset();
    tap_.reset();
    system_ = other.system_;
    input_uid_ = std::move(other.input_uid_);
    tap_ = std::move(other.tap_);
    aggregate_ = std::move(other.aggregate_);
    follower_ = std::move(other.follower_);
  }
  return *this;
}

std::expected<SystemAudioCapture, CaptureError> SystemAudioCapture::start(AudioSystem& system) {
  const TapDescription tap_description = capture_tap_description();

  AudioObjectID tap_id = kAudioObjectUnknown;
  const OSStatus tap_status = system.create_process_tap(tap_description, &tap_id);
  // Status 0 with an unknown ID is a failure too, logged as OSStatus=0, so no owner is made for an
  // object that does not exist.
  if (tap_status != kAudioHardwareNoError || tap_id == kAudioObjectUnknown) {
    return fail(system, nullptr, CaptureFailure::tap_not_created, tap_status,
                "AudioHardwareCreateProcessTap failed: OSStatus=" + std::to_string(tap_status));
  }
  OwnedProcessTap tap(system, tap_id);

  StringProperty tap_uid =
      system.get_string_property(tap.id(), global_address(kAudioTapPropertyUID));
  // A successful status may still come with a null string; both are checked because the UID is
  // dereferenced for the description below.
  if (tap_uid.status != kAudioHardwareNoError || !tap_uid.value) {
    return fail(system, &tap, CaptureFailure::tap_uid_unreadable, tap_uid.status,
                "kAudioTapPropertyUID の取得に失敗");
  }

  // Read before the old device goes: when that device is itself the default input, the new one
  // is built without a microphone.
  std::optional<std::string> input_uid = default_input_uid(system);
  // Done only once the tap and its UID are there, so a failure before this point leaves an earlier
  // device in place.
  remove_existing_capture_device(system);
  // Past the limit the create call below reports the clash.
  wait_until_uid_is_free(system, CAPTURE_DEVICE_UID);

  const Dictionary description = capture_aggregate_description(*tap_uid.value, input_uid);
  AudioObjectID aggregate_id = kAudioObjectUnknown;
  const OSStatus aggregate_status = system.create_aggregate_device(description, &aggregate_id);
  if (aggregate_status != kAudioHardwareNoError || aggregate_id == kAudioObjectUnknown) {
    return fail(
        system, &tap, CaptureFailure::device_not_created, aggregate_status,
        "AudioHardwareCreateAggregateDevice failed: OSStatus=" + std::to_string(aggregate_status));
  }
  // Declared after the tap, so that leaving the scope early destroys the device first.
  OwnedAggregateDevice aggregate(system, aggregate_id);

  // The channel counts and the tap format serve the log line alone; a format that cannot be read
  // does not fail the start.
  const std::vector<std::uint32_t> channel_counts = input_channel_counts(system, aggregate.id());
  const std::optional<std::string> tap_format = tap_format_text(system, tap.id());
  record(ready_line(channel_counts, tap_format, input_uid));

  // Made before input_uid is moved into the result. Without a microphone it stays null, and
  // input_uid() then reports the empty stored value.
  auto follower = input_uid
                      ? std::make_unique<MicrophoneFollower>(system, aggregate.id(), *input_uid)
                      : nullptr;
  return SystemAudioCapture(system, std::move(input_uid), std::move(tap), std::move(aggregate),
                            std::move(follower));
}

// The follower's answer takes precedence because input_uid_ keeps the microphone of the build and
// is not updated when the device follows another.
std::optional<std::string> SystemAudioCapture::input_uid() const {
  return follower_ ? follower_->input_uid() : input_uid_;
}

bool SystemAudioCapture::input_changed() const {
  const std::optional<std::string> now = default_input_uid(*system_);
  if (!now) {
    return false;
  }
  // With "B" as the default now, a device carrying "B" gives false, while one carrying "A" or no
  // microphone gives true.
  const std::optional<std::string> carried = input_uid();
  return !carried || *carried != *now;
}

bool SystemAudioCapture::device_lost() const {
  // Compares IDs, not mere presence: if this capture holds 120 and the UID now names 131, a
  // different device has taken the UID and this one counts as lost.
  return device_with_uid(*system_, CAPTURE_DEVICE_UID) != aggregate_.id();
}

}  // namespace pemvira::audio
