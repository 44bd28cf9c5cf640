#include "system_audio/voice/drift_steering.hpp"

#include <algorithm>
#include <cmath>

namespace pemvira::audio::voice {
namespace {

// The control's natural period, in blocks, critically damped. It starts at two seconds, to find
// the clocks' rate before the echo path has moved far (at 1000 ppm it moves a millisecond every
// second), and once the depth has held within a few frames for five seconds slows, over the
// next thirty, to thirty seconds: then the arrivals' jitter (a millisecond or two on a busy
// machine) reaches the rate, and the echo path, only as a slow wander of a sample or two.
constexpr double kAcquiringBlocks = 200;
constexpr double kTrackingBlocks = 3000;
constexpr double kHeldFrames = 4;
constexpr double kHeldUpdates = 500;
constexpr double kSlowingUpdates = 3000;
constexpr double kDamping = 1.0;
// The depth's target is the mean of the first half second.
constexpr std::size_t kSettleBlocks = 50;

}  // namespace

DriftSteering::DriftSteering(std::size_t block)
    : block_(static_cast<double>(std::max<std::size_t>(block, 1))) {}

void DriftSteering::update(double lead) {
  if (!settled_) {
    target_ += (lead - target_) / static_cast<double>(++settling_);
    if (settling_ >= kSettleBlocks) {
      settled_ = true;
      smoothed_ = target_;
    }
    return;
  }
  const double natural = kAcquiringBlocks + (kTrackingBlocks - kAcquiringBlocks) *
                                                std::clamp(slowing_ / kSlowingUpdates, 0.0, 1.0);
  // A lead error e moves the rate by kp·e at once and by ki·e more each block: the depth then
  // follows s² + block·kp·s + block·ki = 0 (s per block). The depth is smoothed over a quarter
  // of the period.
  const double kp = 2 * kDamping / natural / block_;
  const double ki = 1 / (natural * natural) / block_;
  smoothed_ += (lead - smoothed_) / (natural / 4);
  const double error = smoothed_ - target_;
  integral_ = std::clamp(integral_ + ki * error, -kMaxDeviation, kMaxDeviation);
  ratio_ = std::clamp(1 + kp * error + integral_, 1 - kMaxDeviation, 1 + kMaxDeviation);
  held_ = std::abs(error) < kHeldFrames ? held_ + 1 : 0;
  if (held_ >= kHeldUpdates || slowing_ > 0) {
    ++slowing_;
  }
}

void DriftSteering::retarget() {
  settled_ = false;
  settling_ = 0;
  held_ = 0;
  slowing_ = 0;  // a new stream may be on another clock: found quickly again
  target_ = 0;
  ratio_ = 1 + integral_;
}

std::optional<double> DriftSteering::target() const {
  if (!settled_) {
    return std::nullopt;
  }
  return target_;
}

}  // namespace pemvira::audio::voice
