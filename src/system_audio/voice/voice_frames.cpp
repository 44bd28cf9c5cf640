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

VoiceFrames::VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller, StageClock clock)
    : block_(canceller ? canceller->frame_size() : rate / 100),
      canceller_(std::move(canceller)),
      clock_(std::move(clock)),
      watch_(std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(block_) /
                                      std::max(rate, 1u))),
      microphone_(block_),
      reference_(block_),
      cleaned_(block_) {}

void VoiceFrames::push_microphone(std::span<const float> samples) {
  if (microphone_present_) {
    microphone_queue_.insert(microphone_queue_.end(), samples.begin(), samples.end());
  }
}

void VoiceFrames::push_reference(std::span<const float> samples) {
  if (reference_present_) {
    reference_queue_.insert(reference_queue_.end(), samples.begin(), samples.end());
  }
}

void VoiceFrames::set_present(bool microphone, bool reference) {
  if (!microphone) {
    microphone_queue_.clear();
  }
  if (!reference) {
    reference_queue_.clear();
  }
  // A side that comes back meets the other where it is now.
  if (microphone && !microphone_present_) {
    reference_queue_.clear();
  }
  microphone_present_ = microphone;
  reference_present_ = reference;
}

void VoiceFrames::pull(std::vector<float>& out) {
  const std::size_t slack = kSlackBlocks * block_;
  for (;;) {
    const std::size_t mic = microphone_queue_.size();
    const std::size_t ref = reference_queue_.size();
    if (microphone_present_ && reference_present_) {
      // A reference far ahead of the microphone is dropped down to the slack.
      if (ref > mic + slack) {
        const std::size_t drop = ref - mic - slack;
        reference_queue_.erase(reference_queue_.begin(),
                               reference_queue_.begin() + static_cast<std::ptrdiff_t>(drop));
        reference_given_up_ += drop;
        continue;
      }
      if (mic >= block_ && ref >= block_) {
        make_block(true, true, out);
      } else if (mic >= block_ + slack) {
        // The reference is late: the microphone goes on, with silence for what is missing.
        reference_given_up_ += block_ - std::min(ref, block_);
        make_block(true, ref >= block_, out);
      } else {
        return;
      }
    } else if (microphone_present_ && mic >= block_) {
      make_block(true, false, out);
    } else if (reference_present_ && ref >= block_) {
      make_block(false, true, out);
    } else {
      return;
    }
  }
}

void VoiceFrames::make_block(bool with_microphone, bool with_reference, std::vector<float>& out) {
  const auto take = [this](std::deque<float>& queue, std::vector<float>& block, bool whole) {
    const std::size_t n = whole ? block_ : std::min(queue.size(), block_);
    std::copy_n(queue.begin(), n, block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), 0.0f);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
  };
  if (with_microphone) {
    take(microphone_queue_, microphone_, true);
  } else {
    std::ranges::fill(microphone_, 0.0f);
  }
  // A late reference contributes what it has, silence after.
  take(reference_queue_, reference_, with_reference);

  const float* channel1 = microphone_.data();
  if (canceller_ && with_microphone) {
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
