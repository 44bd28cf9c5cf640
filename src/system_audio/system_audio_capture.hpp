// One live capture: a process tap on the system's output audio and an aggregate input device that
// stacks it with the default microphone. The value owns both; destroying it removes them.
//
// A device built with a microphone keeps following the default input while it lives (a headset
// plugged in or pulled out mid-meeting), and `input_uid` follows with it; a device built without
// one has no microphone channel to follow with, and a later start rebuilds it once a microphone
// is there.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "system_audio/audio_system.hpp"
#include "system_audio/capture_error.hpp"
#include "system_audio/microphone_follower.hpp"
#include "system_audio/owned_audio_object.hpp"

namespace pemvira::audio {

class SystemAudioCapture {
 public:
  // Builds the tap and the device on `system`, which must outlive the capture. Writes one line to
  // the capture log, whatever the outcome. Never retries.
  static std::expected<SystemAudioCapture, CaptureError> start(AudioSystem& system);

  SystemAudioCapture(SystemAudioCapture&&) noexcept = default;
  // Releases the capture held here (device, then tap) before taking the other one's.
  SystemAudioCapture& operator=(SystemAudioCapture&& other) noexcept;
  SystemAudioCapture(const SystemAudioCapture&) = delete;
  SystemAudioCapture& operator=(const SystemAudioCapture&) = delete;
  // Destroys the aggregate device, then the tap; statuses are ignored and nothing is logged.
  ~SystemAudioCapture() = default;

  // True when the default input now differs from the microphone the device carries. No usable
  // default input at all counts as no change.
  bool input_changed() const;
  // True when the fixed UID no longer names this capture's device: a sound server that restarted
  // took the device along, or something else removed it. A failed look-up counts as lost.
  bool device_lost() const;

  // The microphone the device carries now: the one it was built on, until it followed another.
  std::optional<std::string> input_uid() const;
  AudioObjectID tap_id() const { return tap_.id(); }
  AudioObjectID aggregate_id() const { return aggregate_.id(); }

 private:
  SystemAudioCapture(AudioSystem& system, std::optional<std::string> input_uid, OwnedProcessTap tap,
                     OwnedAggregateDevice aggregate, std::unique_ptr<MicrophoneFollower> follower);

  AudioSystem* system_;
  std::optional<std::string> input_uid_;
  // Members are destroyed in reverse order: the device before the tap it contains.
  OwnedProcessTap tap_;
  OwnedAggregateDevice aggregate_;
  // Stops following before the device it changes goes.
  std::unique_ptr<MicrophoneFollower> follower_;
};

}  // namespace pemvira::audio
