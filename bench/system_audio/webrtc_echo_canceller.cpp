#include "webrtc_echo_canceller.hpp"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <vector>

namespace pemvira::bench {
namespace {

class WebRtcEchoCanceller final : public audio::voice::EchoCanceller {
 public:
  explicit WebRtcEchoCanceller(unsigned rate)
      : frame_(rate / 100), stream_(static_cast<int>(rate), 1), reference_out_(frame_) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    apm_->high_pass_filter()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->noise_suppression()->Enable(false);
    apm_->voice_detection()->Enable(false);
    apm_->level_estimator()->Enable(false);
    apm_->echo_cancellation()->enable_drift_compensation(false);
    apm_->echo_cancellation()->Enable(true);
  }

  void process(std::span<const float> microphone, std::span<const float> reference,
               std::span<float> out) override {
    const float* reference_in = reference.data();
    float* reference_out = reference_out_.data();
    apm_->ProcessReverseStream(&reference_in, stream_, stream_, &reference_out);
    // Delay-agnostic: the reported delay is only a starting point for its own estimate.
    apm_->set_stream_delay_ms(0);
    const float* microphone_in = microphone.data();
    float* cleaned = out.data();
    apm_->ProcessStream(&microphone_in, stream_, stream_, &cleaned);
  }

  void reset() override { apm_->Initialize(); }
  std::size_t frame_size() const override { return frame_; }

 private:
  std::size_t frame_;
  webrtc::StreamConfig stream_;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  std::vector<float> reference_out_;
};

}  // namespace

std::unique_ptr<audio::voice::EchoCanceller> make_webrtc_echo_canceller(unsigned rate) {
  return std::make_unique<WebRtcEchoCanceller>(rate);
}

}  // namespace pemvira::bench
