// Brings the system output onto the microphone's clock. The two come from different devices, each
// with a clock of its own (tens of parts per million apart, a thousand for a cheap headset), so at
// a fixed rate the echo the microphone hears slides against its reference by several samples a
// second, which no linear canceller follows, and one of the two queues grows while the other runs
// dry. The reference is therefore converted at the rate between the two clocks, found from frame
// counts (the reference's queue depth against the microphone's), which do not wander the way the
// sound server's latency readings do.
//
// Every change of rate moves the echo path under the canceller, so the rate changes only on
// evidence of a drift, never on the depth's noise:
// - the depth is summed up per window of five seconds by its median, which the pieces of 10 to
//   50 ms the server hands over, and its bursts on a busy machine, do not move;
// - a drift is the slope between two windows' medians, taken only when two slopes in a row agree:
//   a server that changes how it delivers (a stream joined its source, the source's latency
//   changed) steps the depth once, and one slope alone says nothing;
// - clocks closer than the slopes' scatter are one clock, and the rate stays exactly 1;
// - the depth is pulled back only when it has moved far from where it started (what is left of a
//   drift below that scatter, over a long meeting), and slowly.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace pemvira::audio::voice {

class DriftSteering {
 public:
  // Farthest the conversion rate goes from 1.
  static constexpr double kMaxDeviation = 0.005;

  // `block`: the frames of one block, which each update stands for.
  explicit DriftSteering(std::size_t block);

  // After a block made of both sides: the reference's queue depth minus the microphone's, in
  // frames.
  void update(double lead);
  // A side came (back) or the echo path changed: the depth to hold is measured anew, keeping the
  // rate found so far (the clocks did not change).
  void retarget();

  // Reference frames to take for each microphone frame.
  double ratio() const { return ratio_; }
  // The depth held, once it is measured.
  std::optional<double> target() const { return target_; }

 private:
  void window_done(double median);

  double block_;
  std::size_t ignored_ = 0;     // updates let pass after a (re)start
  std::vector<double> window_;  // this window's depths (its storage set when made)
  std::size_t filled_ = 0;
  std::optional<double> target_;
  std::optional<double> last_median_;
  std::optional<double> last_slope_;  // ratio error per frame, of the window before
  double drift_ = 0;                  // the clocks' rate found so far, less 1
  double pull_ = 0;                   // the depth's pull back towards its target, while far
  double ratio_ = 1;
};

}  // namespace pemvira::audio::voice
