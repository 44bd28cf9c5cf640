// One row per way a call made by a capture start can go wrong, with what the start must then do.
// Shared by the tests of the start itself and of the command that starts captures.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "system_audio/capture_messages.hpp"
#include "system_audio/simulated/simulated_audio_system.hpp"

namespace pemvira::testing {

struct StartFault {
  std::string name;
  std::function<void(audio::SimulatedAudioSystem&)> inject;
  // When set, the start fails with this message and logs "capture failed: " + detail.
  std::optional<audio::CaptureFailure> failure{};
  std::string detail{};
  // Otherwise it succeeds, and these say what its ready line can show.
  bool mic_seen = true;
  bool channels_read = true;
  bool format_read = true;
};

std::vector<StartFault> start_faults();
void PrintTo(const StartFault& fault, std::ostream* out);

struct Microphone {
  std::string uid;
  std::uint32_t channels;
};

// The expected log line of a start under `fault` whose default input is `mic` and whose taps are
// 48 kHz mono.
std::string expected_log_line(const StartFault& fault, const std::optional<Microphone>& mic);

}  // namespace pemvira::testing
