// speexdsp's multidelay block frequency-domain filter, without its preprocessor: the residual echo
// suppressor and the noise suppressor there lower the local voice while both sides talk, and the
// gain control would change its level, which is the user's. A filter whose output carries more
// than the microphone heard is reset (added_echo_watch.hpp).
#include <speex/speex_echo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "system_audio/voice/added_echo_watch.hpp"
#include "system_audio/voice/echo_canceller.hpp"

namespace pemvira::audio::voice {
namespace {

// The canceller gets its input 6 dB down and gives its output back 6 dB up: near full scale its
// filters run out of headroom, and then it takes almost nothing out (measured: two tones at half
// scale each, the echo lowered by 5 dB at full level and by 32 dB with the headroom).
constexpr float kHeadroom = 0.5f;

spx_int16_t to_sample(float value) {
  const float clamped = std::clamp(value, -1.0f, 1.0f);
  return static_cast<spx_int16_t>(std::lround(clamped * kHeadroom * 32767.0f));
}

float from_sample(spx_int16_t sample) {
  return std::clamp(static_cast<float>(sample) / (kHeadroom * 32768.0f), -1.0f, 1.0f);
}

class SpeexEchoCanceller final : public EchoCanceller {
 public:
  explicit SpeexEchoCanceller(unsigned rate)
      : frame_(rate / 100),
        state_(speex_echo_state_init(static_cast<int>(frame_),
                                     static_cast<int>(rate / 1000 * kEchoTailMsec))),
        microphone_(frame_),
        reference_(frame_),
        out_(frame_) {
    int sampling_rate = static_cast<int>(rate);
    speex_echo_ctl(state_, SPEEX_ECHO_SET_SAMPLING_RATE, &sampling_rate);
  }
  ~SpeexEchoCanceller() override { speex_echo_state_destroy(state_); }
  SpeexEchoCanceller(const SpeexEchoCanceller&) = delete;
  SpeexEchoCanceller& operator=(const SpeexEchoCanceller&) = delete;

  void process(std::span<const float> microphone, std::span<const float> reference,
               std::span<float> out) override {
    std::ranges::transform(microphone.first(frame_), microphone_.begin(), to_sample);
    std::ranges::transform(reference.first(frame_), reference_.begin(), to_sample);
    speex_echo_cancellation(state_, microphone_.data(), reference_.data(), out_.data());
    std::ranges::transform(out_, out.begin(), from_sample);
    if (added_echo_.add(microphone.first(frame_), out.first(frame_))) {
      speex_echo_state_reset(state_);
      ++relearnt_;
    }
  }

  void reset() override {
    speex_echo_state_reset(state_);
    added_echo_ = AddedEchoWatch();
  }
  std::size_t frame_size() const override { return frame_; }
  std::size_t relearnt() const override { return relearnt_; }

 private:
  std::size_t frame_;
  SpeexEchoState* state_;
  std::vector<spx_int16_t> microphone_;
  std::vector<spx_int16_t> reference_;
  std::vector<spx_int16_t> out_;
  AddedEchoWatch added_echo_;
  std::size_t relearnt_ = 0;
};

}  // namespace

std::unique_ptr<EchoCanceller> make_echo_canceller(unsigned rate) {
  return std::make_unique<SpeexEchoCanceller>(rate);
}

}  // namespace pemvira::audio::voice
