// Test support for everything that starts captures: a private home and state folder, so the
// capture log never lands in the real home, and the simulated audio system set up with two
// microphones.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "system_audio/audio_system.hpp"
#include "system_audio/simulated/simulated_audio_system.hpp"

namespace pemvira::testing {

// Points HOME and XDG_STATE_HOME at a fresh temporary folder for its lifetime, then restores them
// and removes the folder.
class LogSandbox {
 public:
  LogSandbox();
  LogSandbox(const LogSandbox&) = delete;
  LogSandbox& operator=(const LogSandbox&) = delete;
  ~LogSandbox();

  const std::filesystem::path& root() const { return root_; }
  // The capture log of this platform's folder rule under the sandbox.
  std::filesystem::path log_file() const;
  // The lines of the capture log without their timestamps; empty when there is no file.
  std::vector<std::string> log_lines() const;

 private:
  std::filesystem::path root_;
  std::optional<std::string> saved_home_;
  std::optional<std::string> saved_state_home_;
};

// Sets or (with std::nullopt) unsets an environment variable.
void set_environment(const char* name, const std::optional<std::string>& value);

inline constexpr char kBuiltInMicUid[] = "BuiltInMicrophoneDevice";
inline constexpr char kHeadsetMicUid[] = "USBHeadsetMic";

// A simulated audio system with a stereo built-in microphone (the default input), a mono headset
// microphone, and taps of 48 kHz mono.
struct SimulatedMachine {
  SimulatedMachine();
  audio::SimulatedAudioSystem system;
  audio::AudioObjectID built_in_mic;
  audio::AudioObjectID headset_mic;
};

}  // namespace pemvira::testing
