// The reference converted at a rate a little off 1 (speexdsp's resampler, fractional rates), so
// that it runs on the microphone's clock (drift_steering.hpp). Everything it needs is allocated
// when it is made; a conversion allocates nothing.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "system_audio/voice/sample_ring.hpp"

struct SpeexResamplerState_;

namespace pemvira::audio::voice {

class RateConverter {
 public:
  // `block`: the most frames one conversion makes.
  explicit RateConverter(std::size_t block);
  ~RateConverter();
  RateConverter(const RateConverter&) = delete;
  RateConverter& operator=(const RateConverter&) = delete;

  // Input frames taken per output frame, within DriftSteering's bounds.
  void set_ratio(double ratio);
  // The input it takes to make `frames` now, with a sample to spare for the filter's phase.
  std::size_t input_for(std::size_t frames) const;
  // Makes `out.size()` frames from the oldest of `in`, taking what it used. False, with `out`
  // silent and nothing taken, when `in` does not hold enough.
  bool convert(SampleRing& in, std::span<float> out);
  // Starts afresh: what it kept of earlier input is forgotten.
  void reset();

 private:
  SpeexResamplerState_* state_;
  unsigned numerator_;  // the rate, over a fixed denominator
  double carried_ = 0;  // what the steps so far fell short of the rates asked for
  double ratio_ = 1;
  std::size_t lead_;     // input the filter takes before its first output
  bool primed_ = false;  // that lead was taken
  std::vector<float> input_;
};

}  // namespace pemvira::audio::voice
