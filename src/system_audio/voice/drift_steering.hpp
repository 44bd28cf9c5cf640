// Brings the system output onto the microphone's clock. The two come from different devices, each
// with a clock of its own (tens of parts per million apart, a thousand for a cheap headset), so at
// a fixed rate the echo the microphone hears slides against its reference by several samples a
// second, which no linear canceller follows, and one of the two queues grows while the other runs
// dry. The reference is therefore converted at the rate that holds its queue at a fixed depth
// against the microphone's: a decision from frame counts (what came in against what went out),
// which do not wander the way the sound server's latency readings do.
//
// The depth is measured after each block, smoothed (the server hands over audio in pieces of 10
// to 50 ms), and held by a proportional-integral control bounded to half a percent, as quick as
// the depth's scatter allows while leaving the echo path still.
#pragma once

#include <cstddef>
#include <optional>

namespace pemvira::audio::voice {

class DriftSteering {
 public:
  // Farthest the conversion rate goes from 1.
  static constexpr double kMaxDeviation = 0.005;

  // `block`: the frames of one block, which each update stands for.
  explicit DriftSteering(std::size_t block);

  // After a block made of both sides: the reference's queue depth minus the microphone's, in
  // frames. The first updates after a (re)start set the depth to hold.
  void update(double lead);
  // A side came (back) or the echo path changed: the depth to hold is measured anew, keeping the
  // rate found so far (the clocks did not change).
  void retarget();

  // Reference frames to take for each microphone frame.
  double ratio() const { return ratio_; }
  // The depth held, once it is set.
  std::optional<double> target() const;

 private:
  double block_;
  double scatter_ = 0;  // the depth's variance about its smoothed value, frames²
  double smoothed_ = 0;
  double integral_ = 0;
  double ratio_ = 1;
  double target_ = 0;
  std::size_t ignored_ = 0;   // updates let pass before the target is measured
  std::size_t settling_ = 0;  // updates fitted so far for the target
  struct Fit {
    double mean_x = 0, mean_y = 0, cxx = 0, cxy = 0, cyy = 0;
  } fit_;
  bool settled_ = false;
};

}  // namespace pemvira::audio::voice
