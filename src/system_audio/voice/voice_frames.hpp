// The microphone and the system output on their way through the echo canceller. Each arrives in
// pieces of whatever length the sound server hands over, on a stream of its own; the canceller
// takes 10 ms of both at a time, the microphone and the reference captured at the same moments.
// What leaves is interleaved, channel 1 the microphone without the echo of the system output,
// channel 2 the system output as it came: paired, so both stay in step with each other.
//
// Never worse than the raw microphone, and never short of it:
// - without a canceller, or once the canceller cannot keep up, channel 1 passes as it came;
// - a reference that runs late is replaced by silence, one that runs ahead is dropped: the
//   microphone is never held back more than a few blocks, and none of it is dropped;
// - a side that is not there (its stream gone until the device brings it back) is silence, and
//   the other side sets the pace.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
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
  // How far one side may run ahead of the other before the reference gives way.
  static constexpr std::size_t kSlackBlocks = 5;

  // `canceller` may be null: channel 1 then passes raw. `clock` times the canceller.
  VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller,
              StageClock clock = std::chrono::steady_clock::now);

  void push_microphone(std::span<const float> samples);
  void push_reference(std::span<const float> samples);
  // Which sides have a stream now. A side that goes loses what it had queued; one that comes
  // starts afresh, in step with the other from its first block.
  void set_present(bool microphone, bool reference);

  // Appends to `out` every whole block that can be made now.
  void pull(std::vector<float>& out);

  // The output or the microphone changed: the canceller learns the new echo path afresh.
  void reset();
  // From now on channel 1 passes raw.
  void bypass();

  bool cancelling() const { return canceller_ != nullptr; }
  // True when the canceller was dropped because it could not keep up (the caller says so once).
  bool fell_behind() const { return fell_behind_; }
  std::size_t block_frames() const { return block_; }
  // Reference frames given up so far: replaced by silence while late, or dropped while ahead.
  std::size_t reference_given_up() const { return reference_given_up_; }

 private:
  void make_block(bool with_microphone, bool with_reference, std::vector<float>& out);

  std::size_t block_;
  std::unique_ptr<EchoCanceller> canceller_;
  StageClock clock_;
  KeepUpWatch watch_;
  bool fell_behind_ = false;
  bool microphone_present_ = true;
  bool reference_present_ = true;
  std::size_t reference_given_up_ = 0;
  std::deque<float> microphone_queue_;
  std::deque<float> reference_queue_;
  std::vector<float> microphone_;
  std::vector<float> reference_;
  std::vector<float> cleaned_;
};

}  // namespace pemvira::audio::voice
