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
constexpr double kSameClock = 200e-6;
// How many updates the scatter is averaged over.
constexpr double kScatterUpdates = 500;
// The depth's target, and its first scatter, come from the first second.
constexpr std::size_t kSettleBlocks = 100;

}  // namespace

DriftSteering::DriftSteering(std::size_t block)
    : block_(static_cast<double>(std::max<std::size_t>(block, 1))) {}

void DriftSteering::update(double lead) {
  if (!settled_) {
    // Welford's running mean and variance.
    const double before = target_;
    target_ += (lead - target_) / static_cast<double>(++settling_);
    scatter_ += (lead - before) * (lead - target_);
    if (settling_ >= kSettleBlocks) {
      settled_ = true;
      smoothed_ = target_;
      scatter_ /= static_cast<double>(settling_);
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
  // like a drift of up to 150 ppm; following it moved the echo path under the canceller and took
  // its cancellation from 40 dB to 6 to 14. A headset's clock, a thousand parts per million off,
  // is followed; between two clocks within the band the depth moves until the control leaves it.
  ratio_ = std::abs(steered) < kSameClock
               ? 1.0
               : std::clamp(1 + steered, 1 - kMaxDeviation, 1 + kMaxDeviation);
}

void DriftSteering::retarget() {
  settled_ = false;
  settling_ = 0;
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
