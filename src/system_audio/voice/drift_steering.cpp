#include "system_audio/voice/drift_steering.hpp"

#include <algorithm>
#include <cmath>

namespace pemvira::audio::voice {
namespace {

// A stream that has just started hands over its first audio in bursts of its own.
constexpr std::size_t kIgnoredBlocks = 200;
constexpr std::size_t kWindowBlocks = 500;
// Two slopes agree within this, or within 30 % of the larger: a depth summed up by its median
// moves by a few frames between windows, about 20 ppm over five seconds.
constexpr double kSlopeScatter = 30e-6;
constexpr double kSlopeShare = 0.3;
// Clocks closer than this are one clock: the slopes' scatter makes up as much.
constexpr double kSameClock = 50e-6;
// The depth is pulled back once it is 20 ms from its target, until it is within 5 ms, at most
// 50 ppm apart: an echo path that moves two or three frames a second, which the canceller follows.
constexpr double kFarBlocks = 2;
constexpr double kNearBlocks = 0.5;
constexpr double kPullBlocks = 6000;
constexpr double kMostPull = 50e-6;

}  // namespace

DriftSteering::DriftSteering(std::size_t block)
    : block_(static_cast<double>(std::max<std::size_t>(block, 1))), window_(kWindowBlocks) {}

void DriftSteering::update(double lead) {
  if (ignored_ < kIgnoredBlocks) {
    ++ignored_;
    return;
  }
  window_[filled_++] = lead;
  if (filled_ < window_.size()) {
    return;
  }
  filled_ = 0;
  const auto middle = window_.begin() + static_cast<std::ptrdiff_t>(window_.size() / 2);
  std::nth_element(window_.begin(), middle, window_.end());
  window_done(*middle);
}

void DriftSteering::window_done(double median) {
  if (!target_) {
    target_ = median;
    last_median_ = median;
    return;
  }
  const double offset = median - *target_;
  if (std::abs(offset) > kFarBlocks * block_ ||
      (pull_ != 0 && std::abs(offset) > kNearBlocks * block_)) {
    // Far from where it started: pulled back, and no drift read meanwhile (the pull makes one).
    pull_ = std::clamp(offset / (kPullBlocks * block_), -kMostPull, kMostPull);
    last_median_.reset();
    last_slope_.reset();
  } else if (pull_ != 0) {
    pull_ = 0;
    last_median_ = median;
    last_slope_.reset();
  } else if (last_median_) {
    const double slope = (median - *last_median_) / (kWindowBlocks * block_);
    last_median_ = median;
    if (last_slope_ &&
        std::abs(slope - *last_slope_) <=
            std::max(kSlopeScatter,
                     kSlopeShare * std::max(std::abs(slope), std::abs(*last_slope_)))) {
      const double found = (slope + *last_slope_) / 2;
      last_slope_.reset();
      if (std::abs(found) > kSameClock) {
        drift_ = std::clamp(drift_ + found, -kMaxDeviation, kMaxDeviation);
        // The slopes after a change of rate are what is left of the drift: measured afresh.
        last_median_.reset();
      }
    } else {
      last_slope_ = slope;
    }
  } else {
    last_median_ = median;
  }
  ratio_ = std::clamp(1 + drift_ + pull_, 1 - kMaxDeviation, 1 + kMaxDeviation);
}

void DriftSteering::retarget() {
  ignored_ = 0;
  filled_ = 0;
  target_.reset();
  last_median_.reset();
  last_slope_.reset();
  pull_ = 0;
  ratio_ = std::clamp(1 + drift_, 1 - kMaxDeviation, 1 + kMaxDeviation);
}

}  // namespace pemvira::audio::voice
