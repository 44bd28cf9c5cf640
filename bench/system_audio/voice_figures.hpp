// What one meeting of the voice-channel benchmark shows about the device's channel 1: how much
// of the far end's echo is left, whether the local voice passes whole, what delay the device
// adds to each channel, and how fast the echo is gone again after the room changed.
//
// Everything is placed on the device's frames: the raw microphones and the output references
// are shifted onto them by where the talkers' speech (as played) is found in each recording.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "voice_fit.hpp"
#include "voice_session.hpp"

namespace pemvira::bench {

struct RawRecording {
  std::vector<float> samples;
  FrameClock clock;
};

struct Meeting {
  std::vector<float> channel1, channel2;  // the device's
  FrameClock device_clock;
  std::vector<RawRecording> microphones;      // every microphone the meeting used
  std::vector<RawRecording> references;       // every output's reference
  const std::vector<float>* far = nullptr;    // as played; null when the far end is silent
  const std::vector<float>* local = nullptr;  // likewise for the local speaker
  double from_seconds = 5;              // where the far end's echo and both talking are measured
  std::optional<double> event_seconds;  // the room changed here, on the device's frames
  bool microphone_hears_far = true;     // false in a headset
};

// How far a device channel was behind a raw source at one of the device's frames, on this
// machine's clock.
struct DelaySample {
  double frame;
  double ms;
};

// The raw sources on the device's frames, and what of them is the local voice.
struct Alignment {
  std::vector<float> microphone;  // what the raw microphone heard, in step with channel 1
  std::vector<float> microphone_local;
  std::vector<float> reference;            // what the output played, in step with channel 2
  std::vector<SignalFit> microphone_fits;  // the local voice in each raw microphone
  SignalFit channel1_local;                // and in the channel 1 it was aligned by
  SignalFit channel2_far;                  // the far end in channel 2
  std::vector<DelaySample> output_delays;  // channel 2 behind the reference
};

struct Figures {
  std::optional<double> echo_db;        // ch1 vs mic where only the far end talks, from_seconds on
  std::optional<double> echo_after_db;  // the same from 3 s after the event on
  std::optional<double> level_db;       // ch1 vs mic over the whole meeting (from 1 s)
  std::optional<double> local_db;       // the local voice: ch1 vs mic
  std::optional<double> local_to_rest_ch1_db, local_to_rest_mic_db;  // from_seconds on
  std::optional<double> double_talk_echo_db;  // the far end fitted into ch1 vs into the mic
  std::optional<unsigned> gated;              // 100 ms blocks of talk with ch1 > 3 dB below the mic
  unsigned talk_blocks = 0;
  std::optional<double> worst_block_db, worst_block_s;
  // Medians before and after the event: ch1 behind the raw microphone, ch2 behind the output's
  // reference, and ch1 minus ch2 at the same moments.
  std::optional<double> mic_delay_ms[2];
  std::optional<double> output_delay_ms[2];
  std::optional<double> channel_offset_ms[2];
  // Jumps of the lag by 1 ms or more from one 50 ms piece to the next: audio dropped (+) or
  // repeated or held back (-), in ms, at s, ch1 (the local voice) and ch2.
  std::vector<std::pair<double, double>> steps_ch1, steps_ch2;
  // How far each delay moved over the meeting: 5th to 95th percentile, ch1 then ch2.
  std::optional<std::pair<double, double>> mic_delay_range, output_delay_range;
  std::optional<double> recovery_s;  // after the event, until the echo is 20 dB down to stay
  bool recovery_never = false;
  // Silent runs of ≥ 5 ms where the source has sound: where (s) and how long (ms).
  std::vector<std::pair<double, double>> gaps_ch1, gaps_ch2;
};

// The raw sources put in step with a meeting's channels (taken from its stage-off recording, or
// its own).
Alignment align(const Meeting& meeting);

// The figures of `meeting`, with `alignment` from align() of the same recordings: of its own
// channel 1 (`own_channel1`), or of one a canceller made from it offline.
Figures figures_of(const Meeting& meeting, const Alignment& alignment, bool own_channel1);

}  // namespace pemvira::bench
