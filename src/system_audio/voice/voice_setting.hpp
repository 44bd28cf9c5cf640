// The user's choice about the echo canceller on the device's microphone channel. It is on unless
// the user turned it off in the settings file:
//
//   [Audio]
//   EchoCancellation=false
//
// The file is read each time a device is built, so a change holds from the next meeting on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "system_audio/capture_log.hpp"

namespace pemvira::audio::voice {

struct EchoCancellationChoice {
  bool enabled = true;
  // Set when the file says something this cannot read (English, for the log); it is then on.
  std::optional<std::string> problem;
};

// The settings file on Linux: $XDG_CONFIG_HOME/jp.pemvira.desktop/settings.ini, or
// $HOME/.config/jp.pemvira.desktop/settings.ini. XDG_CONFIG_HOME counts only when absolute.
std::optional<std::filesystem::path> settings_file(const EnvironmentLookup& environment);

// Reads the choice from a key file's text: the key EchoCancellation of the group [Audio], with
// the values true/false (also on/off, yes/no, 1/0). A missing group or key leaves it on.
EchoCancellationChoice parse_echo_cancellation(const std::string& key_file_text);

// The choice in `file`; a missing file leaves it on.
EchoCancellationChoice read_echo_cancellation(const std::filesystem::path& file);

// The choice in this platform's settings file, found from the process environment now.
EchoCancellationChoice user_echo_cancellation();

}  // namespace pemvira::audio::voice
