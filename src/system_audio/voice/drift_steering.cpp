#include "system_audio/voice/drift_steering.hpp"

#include <algorithm>
#include <cmath>

namespace pemvira::audio::voice {
namespace {

// The control's natural period, in blocks, critically damped, follows how much the measured
// depth scatters: the scatter that gets through a control of period n wanders the echo path by
// about σ·√(1/2n), held here to a frame. Sound cards hand over audio on their interrupts, within
// a millisecond or two, and their clocks are found within seconds; a server that renders ahead
// in bursts (a null sink, a busy machine) scatters the depth by a few milliseconds, and the rate
// then moves over minutes.
constexpr double kWanderFrames = 1;
constexpr double kFastestBlocks = 200;
constexpr double kSlowestBlocks = 12000;
constexpr double kDamping = 1.0;
constexpr double kSameClock = 300e-6;
// How many updates the scatter is averaged over.
constexpr double kScatterUpdates = 500;
// The depth's target, and its first scatter, come from the three seconds after the first: a
// server that has just started a stream hands over its first audio in bursts of its own.
constexpr std::size_t kIgnoredBlocks = 100;
constexpr std::size_t kSettleBlocks = 300;

}  // namespace

DriftSteering::DriftSteering(std::size_t block)
    : block_(static_cast<double>(std::max<std::size_t>(block, 1))) {}

void DriftSteering::update(double lead) {
  if (!settled_ && ignored_ < kIgnoredBlocks) {
    ++ignored_;
    return;
  }
  if (!settled_) {
    // A line through the depths of the settling window (running sums, centred as Welford's): its
    // end is the depth to hold, its slope the clocks' first rate, the scatter about it the
    // depth's noise. Averaged without the slope, a fast clock's drift over the window would bias
    // the target and read as noise.
    const double x = static_cast<double>(settling_++);
    const double n = static_cast<double>(settling_);
    const double dx = x - fit_.mean_x;
    fit_.mean_x += dx / n;
    const double dy = lead - fit_.mean_y;
    fit_.mean_y += dy / n;
    fit_.cxx += dx * (x - fit_.mean_x);
    fit_.cxy += dx * (lead - fit_.mean_y);
    fit_.cyy += dy * (lead - fit_.mean_y);
    if (settling_ >= kSettleBlocks) {
      const double slope = fit_.cxx > 0 ? fit_.cxy / fit_.cxx : 0;
      settled_ = true;
      target_ = fit_.mean_y + slope * (x - fit_.mean_x);
      smoothed_ = target_;
      scatter_ = std::max(0.0, (fit_.cyy - slope * fit_.cxy) / n);
      // The depth grew by `slope` frames a block at the rate held so far: taken as the clocks'
      // rate only when it stands out of the slope's own uncertainty (three standard errors), as a
      // headset's clock does; a bursty server's scatter makes up slopes of a few hundred ppm.
      const double uncertainty = fit_.cxx > 0 ? std::sqrt(scatter_ / fit_.cxx) : 0;
      if (std::abs(slope) > 3 * uncertainty) {
        integral_ = std::clamp(integral_ + slope / block_, -kMaxDeviation, kMaxDeviation);
      }
      ratio_ = std::abs(integral_) < kSameClock ? 1.0 : 1 + integral_;
    }
    return;
  }
  scatter_ += ((lead - smoothed_) * (lead - smoothed_) - scatter_) / kScatterUpdates;
  const double natural =
      std::clamp(scatter_ / (2 * kWanderFrames * kWanderFrames), kFastestBlocks, kSlowestBlocks);
  // A lead error e moves the rate by kp·e at once and by ki·e more each block: the depth then
  // follows s² + block·kp·s + block·ki = 0 (s per block). The depth is smoothed over a quarter
  // of the period.
  const double kp = 2 * kDamping / natural / block_;
  const double ki = 1 / (natural * natural) / block_;
  smoothed_ += (lead - smoothed_) / (natural / 4);
  const double error = smoothed_ - target_;
  integral_ = std::clamp(integral_ + ki * error, -kMaxDeviation, kMaxDeviation);
  const double steered = kp * error + integral_;
  // Two clocks closer than this are taken for one: on a server that renders ahead in bursts the
  // depth also wanders as the bursts' phase moves, by tens of frames over seconds, which looks
  // like a drift of up to 150 ppm, more on a busy machine; following it moved the echo path under
  // the canceller and took its cancellation from 40 dB to 6 to 14. A headset's clock, a thousand
  // parts per million off, is followed; between two clocks within the band the depth moves until
  // the control leaves it.
  ratio_ = std::abs(steered) < kSameClock
               ? 1.0
               : std::clamp(1 + steered, 1 - kMaxDeviation, 1 + kMaxDeviation);
}

void DriftSteering::retarget() {
  settled_ = false;
  ignored_ = 0;
  settling_ = 0;
  fit_ = {};
  target_ = 0;
  scatter_ = 0;
  ratio_ = std::abs(integral_) < kSameClock ? 1.0 : 1 + integral_;
}

std::optional<double> DriftSteering::target() const {
  if (!settled_) {
    return std::nullopt;
  }
  return target_;
}

}  // namespace pemvira::audio::voice
