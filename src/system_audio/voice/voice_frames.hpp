// The device's two channels on their way through the echo canceller: the stream arrives in
// blocks of whatever length the sound server hands over, the canceller takes 10 ms at a time.
// Channel 1 (the microphone) leaves cleaned of the echo of channel 2 (the system output), which
// leaves as it came; both leave together, so they stay aligned with each other.
//
// Never worse than the raw microphone: without a canceller, or once the canceller cannot keep
// up, channel 1 passes as it came.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "system_audio/voice/echo_canceller.hpp"

namespace pemvira::audio::voice {

using StageClock = std::function<std::chrono::steady_clock::time_point()>;

// Decides, from the time the canceller spends on each block, whether it keeps up with the audio.
// It does not when, over two windows in a row, cancelling took more than `share` of the length of
// the audio it cancelled: the rest of the stage and the system need the remainder.
class KeepUpWatch {
 public:
  KeepUpWatch(std::chrono::nanoseconds block, double share = 0.5, unsigned window_blocks = 100);
  // One block took `spent`. True once the canceller has fallen behind for good.
  bool add(std::chrono::nanoseconds spent);

 private:
  std::chrono::nanoseconds budget_;
  unsigned window_blocks_;
  unsigned blocks_ = 0;
  std::chrono::nanoseconds spent_{0};
  unsigned windows_over_ = 0;
  bool behind_ = false;
};

class VoiceFrames {
 public:
  // `canceller` may be null: channel 1 then passes raw. `clock` times the canceller.
  VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller,
              StageClock clock = std::chrono::steady_clock::now);

  // Interleaved frames in, channel 1 the microphone, channel 2 the reference. Appends to `out`
  // every whole block that is now complete, interleaved the same way; the rest waits for the
  // next call, so what leaves trails what came by less than one block.
  void push(std::span<const float> interleaved, std::vector<float>& out);

  // The output or the microphone changed: the canceller learns the new echo path afresh.
  void reset();
  // From now on channel 1 passes raw.
  void bypass();

  bool cancelling() const { return canceller_ != nullptr; }
  // True when the canceller was dropped because it could not keep up (the caller says so once).
  bool fell_behind() const { return fell_behind_; }
  std::size_t block_frames() const { return block_; }
  std::size_t pending_frames() const { return filled_; }

 private:
  void finish_block(std::vector<float>& out);

  std::size_t block_;
  std::unique_ptr<EchoCanceller> canceller_;
  StageClock clock_;
  KeepUpWatch watch_;
  bool fell_behind_ = false;
  std::size_t filled_ = 0;
  std::vector<float> microphone_;
  std::vector<float> reference_;
  std::vector<float> cleaned_;
};

}  // namespace pemvira::audio::voice
