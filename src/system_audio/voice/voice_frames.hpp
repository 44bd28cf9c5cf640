// The microphone and the system output on their way through the echo canceller. Each arrives in
// pieces of whatever length the sound server hands over, on a stream of its own; the canceller
// takes 10 ms of both at a time, the microphone and the reference captured at the same moments.
// What leaves is interleaved, channel 1 the microphone without the echo of the system output,
// channel 2 the system output: paired, so both stay in step with each other.
//
// The microphone's clock is the meeting's: every microphone frame becomes one frame out, none is
// dropped or made up while it delivers. The reference runs on the output device's clock and is
// converted onto the microphone's (drift_steering.hpp, rate_converter.hpp), so that the echo the
// microphone hears stays where the canceller found it however far apart the two clocks are.
//
// Neither side waits for the other longer than a fixed time (`wait_blocks`):
// - a side the other has waited that long for is late: until it is ready again, the other goes
//   on as soon as it has a block, with silence in the late side's place (a late reference leaves
//   the microphone cancelled against silence; a microphone that pauses leaves channel 2 going on
//   at the reference's pace);
// - a late side that is ready again is put back where it stood against the other: what it
//   brings beyond that is dropped, as far as its place was given to silence, and if it lost what
//   it heard meanwhile, silence goes before it: the channels stay in step and the other side
//   loses nothing;
// - a side that is not there (its stream gone until the device brings it back) is silence, and
//   the other side sets the pace; one that comes back is met where the other is now.
// Without a canceller, or once the canceller cannot keep up, channel 1 passes as it came.
//
// All storage is set when it is made: the audio thread that feeds it allocates nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "system_audio/voice/drift_steering.hpp"
#include "system_audio/voice/echo_canceller.hpp"
#include "system_audio/voice/rate_converter.hpp"
#include "system_audio/voice/sample_ring.hpp"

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
  // How long one side waits for the other before it goes on alone, by default: longer than the
  // bursts in which USB microphones and busy servers hand over audio (up to 50 ms).
  static constexpr std::size_t kWaitBlocks = 8;
  // What each side may hold queued: the longest a stalled thread leaves the server's streams
  // to catch up on (their own buffers hold two seconds), and more.
  static constexpr std::chrono::seconds kQueued{3};

  // `canceller` may be null: channel 1 then passes raw. `clock` times the canceller and each
  // side's arrivals.
  VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller,
              StageClock clock = std::chrono::steady_clock::now,
              std::size_t wait_blocks = kWaitBlocks);

  // A piece of audio, or (`silence`) a hole of that many frames the server left in the stream.
  void push_microphone(std::span<const float> samples);
  void push_microphone_silence(std::size_t frames);
  void push_reference(std::span<const float> samples);
  void push_reference_silence(std::size_t frames);
  // Which sides have a stream now. A side that goes loses what it had queued; one that comes
  // starts afresh, in step with the other from its first block.
  void set_present(bool microphone, bool reference);

  // Writes every whole block that can be made now into `out` (interleaved, two channels), as
  // far as it has room; the frames written.
  std::size_t pull(std::span<float> out);

  // The output or the microphone changed: the canceller learns the new echo path afresh, and
  // the reference's place against the microphone is found anew.
  void reset();
  // The two sides may no longer be of the same moments (a stall longer than the server's streams
  // hold, which then dropped what they could not keep): both start again from their newest
  // audio, and the canceller learns afresh.
  void realign();
  // From now on channel 1 passes raw.
  void bypass();

  bool cancelling() const { return canceller_ != nullptr; }
  // True when the canceller was dropped because it could not keep up (the caller says so once).
  bool fell_behind() const { return fell_behind_; }
  // How many times the canceller forgot a path that added to channel 1 (echo_canceller.hpp).
  std::size_t canceller_relearnt() const { return canceller_ ? canceller_->relearnt() : 0; }
  std::size_t block_frames() const { return block_; }
  // Frames of each side made silent because they came too late, and of what came later still
  // dropped in their place; frames the queues had no room for.
  std::size_t reference_given_up() const { return reference_padded_; }
  std::size_t microphone_given_up() const { return microphone_padded_; }
  std::size_t overflowed() const { return overflowed_; }
  // Reference frames taken per microphone frame.
  double reference_ratio() const { return steering_.ratio(); }

 private:
  void make_block(bool with_microphone, bool with_reference, std::span<float> out);
  // A side whose stream just came starts from its newest audio.
  void trim_fresh();
  // The two streams now start at other moments: no side is late or owed, and where the
  // reference stands against the microphone is found anew (the rate between their clocks stays).
  void pair_afresh();
  // A late side is ready again and is put back where it stood against the other: what it brought
  // beyond that is dropped, as far as its place was given to silence; if it stands short of that
  // (it lost what it heard meanwhile), silence goes before it.
  void meet_again(bool microphone_returned, bool reference_returned);
  // The reference's queue against the microphone's, each counted as if its audio came sample by
  // sample: what arrived, and what its clock has made since it last delivered. Counted only by
  // what arrived, the two would step by a whole piece each time their clocks slip a piece apart
  // (every 67 s at 150 ppm), and the rate would follow the steps.
  // None while a side has not delivered for longer than a piece takes.
  std::optional<double> lead() const;

  std::size_t block_;
  double rate_;
  std::size_t wait_;
  std::chrono::steady_clock::duration wait_time_;
  std::unique_ptr<EchoCanceller> canceller_;
  StageClock clock_;
  KeepUpWatch watch_;
  DriftSteering steering_;
  RateConverter converter_;
  bool fell_behind_ = false;
  bool microphone_present_ = true;
  bool reference_present_ = true;
  bool microphone_fresh_ = false;  // its stream just came: its first audio may be a backlog
  bool reference_fresh_ = false;
  bool microphone_late_ = false;  // waited for beyond the wait: the other side goes on alone
  bool reference_late_ = false;
  std::size_t microphone_owed_ = 0;  // frames made silent in its place while it is late
  std::size_t reference_owed_ = 0;
  std::size_t microphone_padded_ = 0;
  std::size_t reference_padded_ = 0;
  std::size_t overflowed_ = 0;
  std::optional<double> last_lead_;  // after the last block made of both sides
  std::chrono::steady_clock::time_point microphone_arrived_{};
  std::chrono::steady_clock::time_point reference_arrived_{};
  std::chrono::steady_clock::time_point last_pull_{};
  std::chrono::steady_clock::time_point resumed_{};  // from a stall of the feeding thread
  SampleRing microphone_queue_;
  SampleRing reference_queue_;
  std::vector<float> microphone_;
  std::vector<float> reference_;
  std::vector<float> cleaned_;
};

}  // namespace pemvira::audio::voice
