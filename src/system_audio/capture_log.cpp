/*
 * Sends each log line to standard error and appends it to a file whose folder comes from
 * environment variables. record() ties the steps together: it prints, resolves the folder through
 * a lookup function, then appends with the current time. The helpers take the folder rule, lookup
 * and clock as parameters, and record() supplies the real ones. No state is kept between calls,
 * and the file is opened and closed for every line.
 */
#include "system_audio/capture_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace pemvira::audio {

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

std::optional<std::filesystem::path> capture_log_folder(LogFolderRule rule,
                                                        const EnvironmentLookup& environment) {
  if (rule == LogFolderRule::xdg_state) {
    // The XDG base directory rules ignore a relative XDG_STATE_HOME.
    if (auto state = environment("XDG_STATE_HOME")) {
      // A relative or empty value fails this test and falls through to HOME, just like an unset
      // variable.
      if (std::filesystem::path folder(*state); folder.is_absolute()) {
        return folder / "PEMVIRA";
      }
    }
    if (auto home = environment("HOME")) {
      return std::filesystem::path(*home) / ".local/state/PEMVIRA";
    }
    return std::nullopt;
  }
  if (auto home = environment("HOME")) {
    return std::filesystem::path(*home) / "Library/Logs/PEMVIRA";
  }
  return std::nullopt;
}

std::uint64_t log_timestamp(std::chrono::system_clock::time_point now) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Without the clamp, a negative count cast to unsigned would become a huge timestamp.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void append_capture_log_line(const std::filesystem::path& folder, std::string_view line,
                             std::chrono::system_clock::time_point now) {
  std::error_code error;
  // Folders are made with mode 0777 less the umask.
  std::filesystem::create_directories(folder, error);
  if (error) {
    return;
  }
  const std::filesystem::path file = folder / kCaptureLogFileName;
  // The size is checked before the append, so a file of exactly 262144 bytes is kept and still
  // grows by one line. A missing file sets `error`, which skips the removal and leaves creation to
  // open().
  if (const auto size = std::filesystem::file_size(file, error);
      !error && size > kCaptureLogSizeLimit) {
    std::filesystem::remove(file, error);
  }

  std::string text = std::to_string(log_timestamp(now));
  text += ' ';
  text += line;
  text += '\n';

  // O_APPEND puts each write at the current end of the file, and O_CLOEXEC keeps the descriptor
  // out of programs started by exec.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    return;
  }
  // One write call per line; a short or failed write is not retried.
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

void record(std::string_view line) {
  std::string text = "[pemvira] ";
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);

  if (const auto folder = capture_log_folder(kPlatformLogFolderRule, process_environment)) {
    append_capture_log_line(*folder, line, std::chrono::system_clock::now());
  }
}

}  // namespace pemvira::audio
