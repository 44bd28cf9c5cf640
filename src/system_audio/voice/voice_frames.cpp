#include "system_audio/voice/voice_frames.hpp"

#include <algorithm>
#include <cmath>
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

namespace {

std::size_t frames_in(std::chrono::seconds length, unsigned rate) {
  return static_cast<std::size_t>(length.count()) * rate;
}

}  // namespace

VoiceFrames::VoiceFrames(unsigned rate, std::unique_ptr<EchoCanceller> canceller, StageClock clock,
                         std::size_t wait_blocks)
    : block_(canceller ? canceller->frame_size() : rate / 100),
      rate_(static_cast<double>(rate)),
      wait_(wait_blocks * block_),
      wait_time_(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(wait_) / std::max(rate, 1u)))),
      canceller_(std::move(canceller)),
      clock_(std::move(clock)),
      watch_(std::chrono::nanoseconds(1'000'000'000LL * static_cast<long long>(block_) /
                                      std::max(rate, 1u))),
      steering_(block_),
      converter_(block_),
      microphone_queue_(frames_in(kQueued, rate)),
      reference_queue_(frames_in(kQueued, rate)),
      microphone_(block_),
      reference_(block_),
      cleaned_(block_) {}

void VoiceFrames::push_microphone(std::span<const float> samples) {
  if (microphone_present_ && !samples.empty()) {
    overflowed_ += samples.size() - microphone_queue_.push(samples);
    microphone_arrived_ = clock_();
  }
}

void VoiceFrames::push_microphone_silence(std::size_t frames) {
  if (microphone_present_ && frames > 0) {
    overflowed_ += frames - microphone_queue_.push_silence(frames);
    microphone_arrived_ = clock_();
  }
}

void VoiceFrames::push_reference(std::span<const float> samples) {
  if (reference_present_ && !samples.empty()) {
    overflowed_ += samples.size() - reference_queue_.push(samples);
    reference_arrived_ = clock_();
  }
}

void VoiceFrames::push_reference_silence(std::size_t frames) {
  if (reference_present_ && frames > 0) {
    overflowed_ += frames - reference_queue_.push_silence(frames);
    reference_arrived_ = clock_();
  }
}

void VoiceFrames::set_present(bool microphone, bool reference) {
  if (microphone == microphone_present_ && reference == reference_present_) {
    return;
  }
  if (!microphone) {
    microphone_queue_.clear();
  }
  if (!reference) {
    reference_queue_.clear();
  }
  if (reference && !reference_present_) {
    converter_.reset();  // a new stream: nothing of the old one's history belongs before it
  }
  microphone_fresh_ = microphone && !microphone_present_;
  reference_fresh_ = reference && !reference_present_;
  microphone_present_ = microphone;
  reference_present_ = reference;
  pair_afresh();
}

void VoiceFrames::pair_afresh() {
  microphone_late_ = reference_late_ = false;
  microphone_owed_ = reference_owed_ = 0;
  last_lead_.reset();
  steering_.retarget();
}

std::size_t VoiceFrames::pull(std::span<float> out) {
  // Back from a stall of the thread that feeds this: from now on, not from their last pieces,
  // the sides get the wait to hand over what piled up meanwhile.
  const auto now = clock_();
  if (now - last_pull_ > wait_time_) {
    resumed_ = now;
  }
  last_pull_ = now;
  trim_fresh();
  std::size_t written = 0;
  while (out.size() - written * 2 >= 2 * block_) {
    const std::size_t needed = converter_.input_for(block_);
    // A late side that is ready again: what it brought beyond its place goes first.
    const bool microphone_returned =
        microphone_late_ && microphone_queue_.size() >= block_ && microphone_present_;
    const bool reference_returned =
        reference_late_ && reference_queue_.size() >= needed && reference_present_;
    if (microphone_returned || reference_returned) {
      meet_again(microphone_returned, reference_returned);
    }
    const std::size_t microphone = microphone_queue_.size();
    const std::size_t reference = reference_queue_.size();
    const bool microphone_ready = microphone_present_ && microphone >= block_;
    const bool reference_ready = reference_present_ && reference >= needed;
    if (microphone_returned) {
      microphone_late_ = false;
    }
    if (reference_returned) {
      reference_late_ = false;
    }
    // A side is waited for while it is there and not late. It becomes late once the other has
    // waited the wait for it and it has delivered nothing for as long: a stream that catches up
    // after a stalled thread hands over its backlog a moment after the other's, and is not late.
    const bool reference_waited =
        reference_present_ && !reference_late_ &&
        (microphone < block_ + wait_ || now - std::max(reference_arrived_, resumed_) <= wait_time_);
    const bool microphone_waited =
        microphone_present_ && !microphone_late_ &&
        (reference < needed + wait_ || now - std::max(microphone_arrived_, resumed_) <= wait_time_);
    const std::span<float> block = out.subspan(written * 2, block_ * 2);
    if (microphone_ready && reference_ready) {
      make_block(true, true, block);
      // Not while working off a backlog (after a stalled thread): the arrival times say nothing
      // of the clocks then.
      const auto measured = lead();
      if (measured && microphone_queue_.size() < wait_) {
        steering_.update(*measured);
        last_lead_ = *measured;
      }
      converter_.set_ratio(steering_.ratio());
    } else if (microphone_ready && !reference_waited) {
      if (reference_present_) {
        reference_late_ = true;
        reference_owed_ += block_;
        reference_padded_ += block_;
      }
      make_block(true, false, block);
    } else if (reference_ready && !microphone_waited) {
      if (microphone_present_) {
        microphone_late_ = true;
        microphone_owed_ += block_;
        microphone_padded_ += block_;
      }
      make_block(false, true, block);
    } else {
      break;
    }
    written += block_;
  }
  return written;
}

void VoiceFrames::trim_fresh() {
  // A stream just opened may hand over at once what its source rendered ahead or kept (a null
  // sink's monitor: up to two seconds): paired as it came, that would set the echo path, and the
  // channels' offset, that far apart. With the other side there, what it holds beyond the other
  // side's queue and a wait is dropped; less than that is how two streams started together
  // deliver, and their first samples are of the same moment.
  const auto trim = [this](SampleRing& queue, std::size_t other) {
    const std::size_t keep = other + wait_ + block_;
    if (queue.size() > keep) {
      (void)queue.drop(queue.size() - keep);
    }
  };
  if (microphone_fresh_ && microphone_queue_.size() > 0 && reference_present_) {
    trim(microphone_queue_, reference_queue_.size());
    microphone_fresh_ = false;
  }
  if (reference_fresh_ && reference_queue_.size() > 0 && microphone_present_) {
    trim(reference_queue_, microphone_queue_.size());
    reference_fresh_ = false;
  }
}

void VoiceFrames::meet_again(bool microphone_returned, bool reference_returned) {
  // Where the two stood: the depth held, or before that is set, the last one measured.
  const auto target = steering_.target() ? steering_.target() : last_lead_;
  const auto measured = lead();
  if (target && measured) {
    // How far the reference stands ahead of where it is held. Within a quarter block is how the
    // pieces fall.
    const double off = *measured - *target;
    const double tolerance = static_cast<double>(block_) / 4;
    const auto frames = static_cast<std::size_t>(std::lround(std::abs(off)));
    const std::size_t most = wait_ + block_;
    SampleRing* ahead = nullptr;   // the side that stands ahead of the other
    SampleRing* behind = nullptr;  // and the one that stands behind
    std::size_t owed = 0;          // of the side ahead, when it is the one that returned
    if (off > tolerance) {
      ahead = &reference_queue_;
      behind = &microphone_queue_;
      owed = reference_returned ? reference_owed_ : 0;
    } else if (off < -tolerance) {
      ahead = &microphone_queue_;
      behind = &reference_queue_;
      owed = microphone_returned ? microphone_owed_ : 0;
    }
    const bool behind_returned = (behind == &microphone_queue_ && microphone_returned) ||
                                 (behind == &reference_queue_ && reference_returned);
    if (ahead != nullptr && owed > 0) {
      // It came late and brings what was already made silent in its place. What was made silent
      // is counted to the frame; the measure only tells whether it brought all of that (it kept
      // what it held) or less, and it is off by a fraction of a frame: dropping the measure's
      // count put the microphone a frame from where it stood, which a canceller hears as another
      // echo path.
      const bool brought_all = std::abs(std::abs(off) - static_cast<double>(owed)) <= tolerance;
      (void)ahead->drop(brought_all ? owed : std::min(owed, frames));
    } else if (ahead != nullptr && behind_returned) {
      // It came back sooner than where it stood (it paused and lost what it heard meanwhile):
      // silence first, so that the other side is not pulled away from its place.
      (void)behind->push_front_silence(std::min(frames, most));
    }
  }
  if (microphone_returned) {
    microphone_owed_ = 0;
  }
  if (reference_returned) {
    reference_owed_ = 0;
  }
}

std::optional<double> VoiceFrames::lead() const {
  // A piece's worth at most: a side that has not delivered for longer paused or waits behind a
  // stalled thread, and the count says nothing of the clocks.
  constexpr auto kPieceAtMost = std::chrono::milliseconds(60);
  const auto now = clock_();
  if (now - microphone_arrived_ > kPieceAtMost || now - reference_arrived_ > kPieceAtMost) {
    return std::nullopt;
  }
  const auto made_since = [&](std::chrono::steady_clock::time_point arrived) {
    return std::chrono::duration<double>(std::max(now - arrived, {})).count() * rate_;
  };
  return static_cast<double>(reference_queue_.size()) + made_since(reference_arrived_) -
         static_cast<double>(microphone_queue_.size()) - made_since(microphone_arrived_);
}

void VoiceFrames::make_block(bool with_microphone, bool with_reference, std::span<float> out) {
  if (with_microphone) {
    microphone_queue_.pop(microphone_);
  } else {
    std::ranges::fill(microphone_, 0.0f);
  }
  if (with_reference) {
    (void)converter_.convert(reference_queue_, reference_);
  } else {
    std::ranges::fill(reference_, 0.0f);
  }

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
    out[2 * k] = channel1[k];
    out[2 * k + 1] = reference_[k];
  }
}

void VoiceFrames::reset() {
  if (canceller_) {
    canceller_->reset();
  }
  steering_.retarget();
}

void VoiceFrames::realign() {
  microphone_fresh_ = microphone_present_;
  reference_fresh_ = reference_present_;
  converter_.reset();
  pair_afresh();
  if (canceller_) {
    canceller_->reset();
  }
}

void VoiceFrames::bypass() {
  canceller_.reset();
}

}  // namespace pemvira::audio::voice
