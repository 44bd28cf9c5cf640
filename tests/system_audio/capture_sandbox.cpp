/*
 * Gives a test a private home and state folder and a simulated machine with two microphones. The
 * constructor reads both variables before overwriting them, and the destructor puts them back
 * before it deletes the folder. log_file applies the folder rule to the current environment, so
 * log_lines reads what was logged under the sandbox. The environment belongs to the whole process,
 * so sandboxes that overlap must nest.
 */
#include "capture_sandbox.hpp"

#include <stdlib.h>
#include <unistd.h>  // mkdtemp on macOS

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "system_audio/capture_log.hpp"

namespace pemvira::testing {

void set_environment(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

LogSandbox::LogSandbox()
    : saved_home_(audio::process_environment("HOME")),
      saved_state_home_(audio::process_environment("XDG_STATE_HOME")) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "pemvira-capture-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern holds the real path afterwards. A
  // failure throws before either variable is changed.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  root_ = pattern;
  set_environment("HOME", (root_ / "home").string());
  set_environment("XDG_STATE_HOME", (root_ / "state").string());
}

LogSandbox::~LogSandbox() {
  set_environment("HOME", saved_home_);
  set_environment("XDG_STATE_HOME", saved_state_home_);
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path LogSandbox::log_file() const {
  const auto folder =
      audio::capture_log_folder(audio::kPlatformLogFolderRule, audio::process_environment);
  return folder.value_or(root_ / "no-log-folder") / audio::kCaptureLogFileName;
}

std::vector<std::string> LogSandbox::log_lines() const {
  std::vector<std::string> lines;
  std::ifstream file(log_file());
  for (std::string line; std::getline(file, line);) {
    const auto blank = line.find(' ');
    lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return lines;
}

SimulatedMachine::SimulatedMachine()
    : built_in_mic(system.add_device(kBuiltInMicUid, {2})),
      headset_mic(system.add_device(kHeadsetMicUid, {1})) {
  system.set_default_input(built_in_mic);
  system.set_tap_format({.sample_rate = 48000, .channels = 1});
}

}  // namespace pemvira::testing
