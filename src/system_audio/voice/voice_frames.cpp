#include "system_audio/voice/voice_frames.hpp"

#include <algorithm>
#include <utility>

namespace pemvira::audio::voice {

KeepUpWatch::KeepUpWatch(std::chrono::nanoseconds block, double share, unsigned window_blocks)
    : budget_(std::chrono::duration_cast<std::chrono::nanoseconds>(block * share * window_blocks)),
      window_blocks_(window_blocks) {}

bool KeepUpWatch::add(std::chrono::nanoseconds spent) {
  if (behind_) {
    return true;
  }
  spent_ += spent;
  if (++blocks_ < window_blocks_) {
    return false;
  }
  windows_over_ = spent_ > budget_ ? windows_over_ + 1 : 0;
  behind_ = windows_over_ >= 2;
  blocks_ = 0;
  spent_ = std::chrono::nanoseconds(0);
  return behind_;
}

VoiceFrames::VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller,
                         StageClock clock)
    : block_(canceller ? canceller->frame_size() : rate / 100),
      canceller_(std::move(canceller)),
      clock_(std::move(clock)),
      watch_(std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(block_) /
                                      std::max(rate, 1u))),
      microphone_(block_),
      reference_(block_),
      cleaned_(block_) {}

void VoiceFrames::push(std::span<const float> interleaved, std::vector<float>& out) {
  for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
    microphone_[filled_] = interleaved[i];
    reference_[filled_] = interleaved[i + 1];
    if (++filled_ == block_) {
      finish_block(out);
    }
  }
}

void VoiceFrames::finish_block(std::vector<float>& out) {
  filled_ = 0;
  const float* channel1 = microphone_.data();
  if (canceller_) {
    const auto started = clock_();
    canceller_->process(microphone_, reference_, cleaned_);
    channel1 = cleaned_.data();
    if (watch_.add(clock_() - started)) {
      fell_behind_ = true;
      canceller_.reset();
    }
  }
  for (std::size_t k = 0; k < block_; ++k) {
    out.push_back(channel1[k]);
    out.push_back(reference_[k]);
  }
}

void VoiceFrames::reset() {
  if (canceller_) {
    canceller_->reset();
  }
}

void VoiceFrames::bypass() {
  canceller_.reset();
}

}  // namespace pemvira::audio::voice
