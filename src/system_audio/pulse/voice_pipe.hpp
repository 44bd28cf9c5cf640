// The FIFO through which the echo canceller hands its two channels to the device on PulseAudio.
// The server's pipe source reads it with no clock of its own, so the device delivers what the
// stage writes, at the stage's pace: the microphone's. A stage held up makes the device late, and
// what it writes afterwards still reaches the recording; a sink between them would have played on
// its own clock, run dry meanwhile and left a hole in both channels.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "system_audio/voice/sample_ring.hpp"

namespace pemvira::audio::pulse {

// Where the FIFO of `device_uid` goes: a folder of the application's own, readable by the user
// alone, in $XDG_RUNTIME_DIR, where the user's sound server runs too. Whatever an earlier run left
// there is removed. None when there is no such folder, or its path could not be passed to the
// server in a module argument.
std::optional<std::string> voice_pipe_path(std::string_view device_uid);

// Writes interleaved frames into the FIFO without ever blocking. What the FIFO has no room for
// waits in a queue of its own (sized when it opens: the sound server would have to stop reading
// for seconds to fill it) and goes first next time.
class VoicePipeWriter {
 public:
  // Opens the FIFO for writing; the server's source must have it open already.
  static std::optional<VoicePipeWriter> open(const std::string& path, unsigned rate);
  ~VoicePipeWriter();
  VoicePipeWriter(VoicePipeWriter&& other) noexcept;
  VoicePipeWriter& operator=(VoicePipeWriter&&) = delete;
  VoicePipeWriter(const VoicePipeWriter&) = delete;
  VoicePipeWriter& operator=(const VoicePipeWriter&) = delete;

  enum class Result { written, reader_gone };
  Result write(std::span<const float> samples);
  // Samples given up because the queue was full.
  std::size_t dropped() const { return dropped_; }

 private:
  VoicePipeWriter(int fd, std::size_t queue_samples);
  // Writes what waits, as far as the FIFO takes it; false when the reader is gone.
  bool flush();

  int fd_;
  voice::SampleRing waiting_;
  std::vector<float> chunk_;  // one write's worth, taken from the queue
  std::size_t dropped_ = 0;
};

}  // namespace pemvira::audio::pulse
