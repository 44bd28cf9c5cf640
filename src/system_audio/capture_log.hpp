// The capture log: each line goes to standard error and, with a timestamp, to capture.log in the
// user's log folder. Failing to write the file never reaches the caller.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pemvira::audio {

// A file larger than this is deleted before the next line is appended.
inline constexpr std::uintmax_t kCaptureLogSizeLimit = 262'144;
inline constexpr std::string_view kCaptureLogFileName = "capture.log";

// Where each platform keeps per-user logs.
enum class LogFolderRule {
  library_logs,  // macOS: $HOME/Library/Logs/PEMVIRA
  xdg_state,     // Linux: $XDG_STATE_HOME/PEMVIRA, or $HOME/.local/state/PEMVIRA
};

#if defined(__APPLE__)
inline constexpr LogFolderRule kPlatformLogFolderRule = LogFolderRule::library_logs;
#else
inline constexpr LogFolderRule kPlatformLogFolderRule = LogFolderRule::xdg_state;
#endif

// Reads one environment variable; std::nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, read at the moment of the call.
std::optional<std::string> process_environment(const char* name);

// The log folder under `rule`, or std::nullopt when the variables it needs are not set.
// XDG_STATE_HOME counts only when it is an absolute path.
std::optional<std::filesystem::path> capture_log_folder(LogFolderRule rule,
                                                        const EnvironmentLookup& environment);

// Whole seconds since the Unix epoch; 0 for a clock that reads earlier than the epoch.
std::uint64_t log_timestamp(std::chrono::system_clock::time_point now);

// Appends "<timestamp> <line>\n" to capture.log in `folder`, creating the folder and its parents
// first and deleting a file over the size limit. Every failure is silent.
void append_capture_log_line(const std::filesystem::path& folder, std::string_view line,
                             std::chrono::system_clock::time_point now);

// Writes "[pemvira] <line>" to standard error, then appends the line to the capture log in the
// platform's folder, read from the environment on every call.
void record(std::string_view line);

}  // namespace pemvira::audio
