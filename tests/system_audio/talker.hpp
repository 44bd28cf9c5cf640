// A stand-in for a person talking, for the tests of the voice channel: noise shaped to a voice's
// band (above a few hundred hertz, below a few kilohertz), in bursts of 0.7 s of which every
// third is a pause, never repeating. An echo canceller learns on it as on speech, where a tone
// would mislead it, and the pauses test that it holds what it learnt through them.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace pemvira::testing {

// One sample after another at `rate`, peaking just under `level`. `Real` is the arithmetic the
// samples are worked out in: floats and doubles give slightly different samples for the same seed.
template <std::floating_point Real>
class Talker {
 public:
  // `noise_state` starts the xorshift noise (not 0, which it never leaves); the pauses fall on
  // the bursts whose number, counted from `first_burst`, divides by three.
  Talker(unsigned rate, std::uint64_t first_burst, std::uint64_t noise_state, Real level)
      : burst_frames_(rate * 7 / 10),
        first_burst_(first_burst),
        state_(noise_state),
        level_(level) {}

  Real next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    const Real white = static_cast<Real>(state_ % 20001) / Real(10000) - Real(1);
    // Two one-pole low-passes: their difference keeps the band between the slow one's corner
    // and the fast one's.
    smooth_ = Real(0.6) * smooth_ + Real(0.4) * white;
    slow_ = Real(0.97) * slow_ + Real(0.03) * smooth_;
    const bool talking = (frame_++ / burst_frames_ + first_burst_) % 3 != 0;
    return talking ? level_ * (smooth_ - slow_) : Real(0);
  }

 private:
  std::size_t burst_frames_;
  std::uint64_t first_burst_;
  std::uint64_t state_;
  Real level_;
  Real smooth_ = 0;
  Real slow_ = 0;
  std::size_t frame_ = 0;
};

}  // namespace pemvira::testing
