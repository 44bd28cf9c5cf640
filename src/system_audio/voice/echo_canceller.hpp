// An acoustic echo canceller for the device's microphone channel. The system output that the
// device carries on its other channel is the reference: it is what the speakers play, on the same
// clock as the microphone, ahead of the echo of it that the microphone picks up.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace pemvira::audio::voice {

class EchoCanceller {
 public:
  virtual ~EchoCanceller() = default;
  // One block of `frame_size()` samples: the microphone and the reference of the same moments in,
  // the microphone without the echo out. Samples are floats in [-1, 1].
  virtual void process(std::span<const float> microphone, std::span<const float> reference,
                       std::span<float> out) = 0;
  // Forgets what it learnt of the echo path: the output or the microphone changed.
  virtual void reset() = 0;
  virtual std::size_t frame_size() const = 0;
  // How many times it forgot on its own what it had learnt, because that made its output carry
  // more than the microphone heard (added_echo_watch.hpp).
  virtual std::size_t relearnt() const { return 0; }
};

// How long an echo path the canceller models. It covers the room's reverberation plus how far
// the echo trails the reference: the output's and the microphone's buffers and the delay between
// the device's two channels (on the order of 40 to 150 ms).
inline constexpr unsigned kEchoTailMsec = 100;

// The canceller this system uses (speexdsp's), for 10 ms blocks at `rate`.
std::unique_ptr<EchoCanceller> make_echo_canceller(unsigned rate);

}  // namespace pemvira::audio::voice
