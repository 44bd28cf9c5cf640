#include "system_audio/voice/added_echo_watch.hpp"

namespace pemvira::audio::voice {
namespace {

// Below this mean power (−60 dBFS) what comes out beyond the microphone counts as nothing: a
// microphone that is exactly silent while the far end's last echo dies away in the filter's
// longer lags is not a path added.
constexpr double kInaudible = 1e-6;

double energy(std::span<const float> samples) {
  double sum = 0;
  for (const float sample : samples) {
    sum += static_cast<double>(sample) * sample;
  }
  return sum;
}

}  // namespace

AddedEchoWatch::AddedEchoWatch(unsigned window_blocks, double margin)
    : window_blocks_(window_blocks), margin_(margin) {}

bool AddedEchoWatch::add(std::span<const float> microphone, std::span<const float> cleaned) {
  microphone_energy_ += energy(microphone);
  cleaned_energy_ += energy(cleaned);
  samples_ += cleaned.size();
  if (++blocks_ < window_blocks_) {
    return false;
  }
  const bool added = cleaned_energy_ > microphone_energy_ * (1.0 + margin_) +
                                           kInaudible * static_cast<double>(samples_);
  blocks_ = 0;
  samples_ = 0;
  microphone_energy_ = 0;
  cleaned_energy_ = 0;
  return added;
}

}  // namespace pemvira::audio::voice
