#include "system_audio/voice/rate_converter.hpp"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

#include "system_audio/voice/drift_steering.hpp"

namespace pemvira::audio::voice {
namespace {

// The rate as a fraction over a fixed denominator, in steps of 15 parts per million, moved
// between neighbouring steps block by block so that on average it is the rate asked for. The
// denominator is the largest prime speexdsp can take: it reduces every fraction, and a new
// denominator rescales the filter's phase with the remainder dropped, a jump of up to a sample
// each time, which the echo canceller would take for a moving echo; a prime one is never
// reduced. It multiplies a phase below the denominator by the denominator in 32 bits: a larger
// one overflows there and reads outside its filter. (1/1, the one fraction that would reduce, is
// never asked for.)
constexpr spx_uint32_t kDenominator = 65'521;
// Quality 5 of 10: speexdsp's own default for desktop audio, flat to about 20 kHz at 48 kHz.
constexpr int kQuality = 5;

}  // namespace

RateConverter::RateConverter(std::size_t block)
    : state_(speex_resampler_init_frac(1, kDenominator, kDenominator, kDenominator, kDenominator,
                                       kQuality, nullptr)),
      numerator_(kDenominator),
      lead_(static_cast<std::size_t>(speex_resampler_get_input_latency(state_))),
      input_(static_cast<std::size_t>(
                 std::ceil(static_cast<double>(block) * (1 + DriftSteering::kMaxDeviation))) +
             2 + lead_) {
  // Output sample k is input sample k: the filter's own lead is taken from the input, not put
  // into the output as a delay.
  speex_resampler_skip_zeros(state_);
}

RateConverter::~RateConverter() {
  speex_resampler_destroy(state_);
}

void RateConverter::set_ratio(double ratio) {
  ratio = std::clamp(ratio, 1 - DriftSteering::kMaxDeviation, 1 + DriftSteering::kMaxDeviation);
  const double wanted = ratio * kDenominator + carried_;
  auto numerator = static_cast<spx_uint32_t>(std::lround(wanted));
  if (numerator == kDenominator) {
    numerator += wanted >= kDenominator ? 1 : -1;
  }
  carried_ = wanted - numerator;
  if (numerator == numerator_) {
    return;
  }
  numerator_ = numerator;
  ratio_ = static_cast<double>(numerator) / kDenominator;
  speex_resampler_set_rate_frac(state_, numerator, kDenominator, numerator, kDenominator);
}

std::size_t RateConverter::input_for(std::size_t frames) const {
  return static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio_)) + 1 +
         (primed_ ? 0 : lead_);
}

bool RateConverter::convert(SampleRing& in, std::span<float> out) {
  // Offered no more than it takes: whatever else it were offered it would copy into a buffer of
  // its own and count as taken, so that the queue's depth, which steers the rate, would be off by
  // up to that buffer's length.
  const std::size_t wanted = std::min(input_for(out.size()), input_.size());
  if (in.size() < wanted) {
    std::ranges::fill(out, 0.0f);
    return false;
  }
  const std::size_t offered = in.peek(std::span(input_).first(wanted));
  spx_uint32_t in_frames = static_cast<spx_uint32_t>(offered);
  spx_uint32_t out_frames = static_cast<spx_uint32_t>(out.size());
  // Enough was checked above; should the filter's phase still want more, what it made is kept
  // and the rest is silent.
  speex_resampler_process_float(state_, 0, input_.data(), &in_frames, out.data(), &out_frames);
  in.drop(in_frames);
  primed_ = true;
  std::fill(out.begin() + out_frames, out.end(), 0.0f);
  return out_frames == out.size();
}

void RateConverter::reset() {
  speex_resampler_reset_mem(state_);
  speex_resampler_skip_zeros(state_);
  primed_ = false;
}

}  // namespace pemvira::audio::voice
