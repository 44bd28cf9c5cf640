// Tells a canceller that adds to the microphone what the room never carried.
//
// What the canceller takes out is its estimate of the echo. Where that estimate is the echo, what
// is left carries less than the microphone heard; where it is not (the filter learnt a path the
// room does not have), what is left carries the microphone and the estimate on top of it, more than
// the microphone heard: channel 1 is worse than the raw microphone. speexdsp learns such a path
// when both sides start, or leave a hole, within a few milliseconds of each other (the server's
// streams do when they start, and after a stall), and while the local voice goes on it barely
// unlearns it: a far end that the microphone never heard stayed on channel 1, 10 to 30 dB below
// channel 2, for as long as the local side kept talking. Its own check forgives four times the
// microphone's power.
#pragma once

#include <cstddef>
#include <span>

namespace pemvira::audio::voice {

class AddedEchoWatch {
 public:
  // Over windows of `window_blocks` blocks; `margin` is the share of the microphone's power that
  // what comes out may carry beyond it before it counts as added (rounding, not a path): 30 dB
  // below the microphone.
  explicit AddedEchoWatch(unsigned window_blocks = 25, double margin = 1e-3);
  // One block: the microphone as the canceller got it and what the canceller gave back. True at
  // the end of a window in which what came out carried more than the microphone heard.
  bool add(std::span<const float> microphone, std::span<const float> cleaned);

 private:
  unsigned window_blocks_;
  double margin_;
  unsigned blocks_ = 0;
  std::size_t samples_ = 0;
  double microphone_energy_ = 0;
  double cleaned_energy_ = 0;
};

}  // namespace pemvira::audio::voice
