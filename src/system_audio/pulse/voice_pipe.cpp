#include "system_audio/pulse/voice_pipe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "system_audio/pulse/module_arguments.hpp"

namespace pemvira::audio::pulse {
namespace {

// A write of at most this many bytes into a pipe is whole or refused, never cut inside a frame.
constexpr std::size_t kAtomicBytes = PIPE_BUF / 8 * 8;
// What the FIFO itself holds, when the system allows it (1 MiB is the default limit for a user):
// five seconds of the stage's audio at 48 kHz.
constexpr int kPipeBytes = 1 << 20;
// What waits here when the FIFO is full.
constexpr std::size_t kQueuedSeconds = 3;

}  // namespace

std::optional<std::string> voice_pipe_path(std::string_view device_uid) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') {
    return std::nullopt;
  }
  const std::filesystem::path folder = std::filesystem::path(runtime) / "jp.pemvira.desktop";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Only the user's own: another user writing into the FIFO would be heard in the meeting.
  if (error || ::chmod(folder.c_str(), 0700) != 0) {
    return std::nullopt;
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    return std::nullopt;
  }
  const std::string path = (folder / (std::string(device_uid) + ".voice")).string();
  if (!is_plain_name(path)) {
    return std::nullopt;
  }
  // The server makes the FIFO; a file left by an earlier run would be read instead.
  std::filesystem::remove(path, error);
  return path;
}

std::optional<VoicePipeWriter> VoicePipeWriter::open(const std::string& path, unsigned rate) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  (void)::fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
  return VoicePipeWriter(fd, kQueuedSeconds * 2 * rate);
}

VoicePipeWriter::VoicePipeWriter(int fd, std::size_t queue_samples)
    : fd_(fd), waiting_(queue_samples), chunk_(kAtomicBytes / sizeof(float)) {}

VoicePipeWriter::VoicePipeWriter(VoicePipeWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      waiting_(std::move(other.waiting_)),
      chunk_(std::move(other.chunk_)),
      dropped_(other.dropped_) {}

VoicePipeWriter::~VoicePipeWriter() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

bool VoicePipeWriter::flush() {
  while (waiting_.size() > 0) {
    const std::size_t samples = waiting_.peek(chunk_) / 2 * 2;
    const ssize_t written = ::write(fd_, chunk_.data(), samples * sizeof(float));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno != EPIPE;  // full (EAGAIN): the rest waits
    }
    waiting_.drop(static_cast<std::size_t>(written) / sizeof(float));
  }
  return true;
}

VoicePipeWriter::Result VoicePipeWriter::write(std::span<const float> samples) {
  if (!flush()) {
    return Result::reader_gone;
  }
  // In order: while anything waits, the new audio waits behind it.
  const std::size_t queued = waiting_.push(samples);
  dropped_ += samples.size() - queued;
  return flush() ? Result::written : Result::reader_gone;
}

}  // namespace pemvira::audio::pulse
