/*
 * Turns key-file text into one on/off choice that stays on unless a readable value says otherwise.
 * The path comes from the environment, the file is read whole, and the parser goes line by line,
 * remembering only whether it is inside the wanted group. No path, or a file that does not open,
 * gives the same default as empty text.
 */
#include "system_audio/voice/voice_setting.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

namespace pemvira::audio::voice {
namespace {

// The result points into the caller's text, so it must not outlive it. Dropping \r lets files with
// CRLF line ends match too.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Matches whole words in lower case only: "True" or an empty value gives nullopt.
std::optional<bool> truth_value(std::string_view value) {
  for (std::string_view yes : {"true", "on", "yes", "1"}) {
    if (value == yes) {
      return true;
    }
  }
  for (std::string_view no : {"false", "off", "no", "0"}) {
    if (value == no) {
      return false;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> settings_file(const EnvironmentLookup& environment) {
  const std::filesystem::path tail = std::filesystem::path("jp.pemvira.desktop") / "settings.ini";
  if (auto config = environment("XDG_CONFIG_HOME");
      config && !config->empty() && std::filesystem::path(*config).is_absolute()) {
    return std::filesystem::path(*config) / tail;
  }
  if (auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config" / tail;
  }
  return std::nullopt;
}

EchoCancellationChoice parse_echo_cancellation(const std::string& key_file_text) {
  EchoCancellationChoice choice;
  std::istringstream lines(key_file_text);
  std::string line;
  bool in_audio = false;
  while (std::getline(lines, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#' || text.front() == ';') {
      continue;
    }
    if (text.front() == '[') {
      // Any other header ends the group; a second [Audio] further down resumes it.
      in_audio = text == "[Audio]";
      continue;
    }
    const auto equals = text.find('=');
    if (!in_audio || equals == std::string_view::npos ||
        trimmed(text.substr(0, equals)) != "EchoCancellation") {
      continue;
    }
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (auto truth = truth_value(value)) {
      choice.enabled = *truth;
      // The last entry wins: "maybe" followed by "false" ends as off, with no problem left to
      // report.
      choice.problem.reset();
    } else {
      choice.enabled = true;
      choice.problem = "EchoCancellation=" + std::string(value) +
                       " is neither true nor false; echo cancellation stays on";
    }
  }
  return choice;
}

EchoCancellationChoice read_echo_cancellation(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) {
    return {};
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parse_echo_cancellation(text.str());
}

EchoCancellationChoice user_echo_cancellation() {
  const auto file = settings_file(process_environment);
  return file ? read_echo_cancellation(*file) : EchoCancellationChoice{};
}

}  // namespace pemvira::audio::voice
