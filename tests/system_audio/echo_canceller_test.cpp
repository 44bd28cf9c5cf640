// The canceller on a simulated room: the reference comes back into the microphone 40 ms later at
// half its level, as a meeting on laptop speakers does.
#include "system_audio/voice/echo_canceller.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "talker.hpp"

namespace pemvira::audio::voice {
namespace {

constexpr unsigned kRate = 48000;

// A talker at `level`: a canceller must hold what it learnt through the pauses.
std::vector<float> talker(std::uint64_t seed, std::size_t frames, double level) {
  pemvira::testing::Talker<float> voice(kRate, seed, seed, static_cast<float>(level));
  std::vector<float> out(frames);
  for (float& sample : out) {
    sample = voice.next();
  }
  return out;
}

double power(const std::vector<float>& signal, std::size_t from) {
  double sum = 0;
  for (std::size_t i = from; i < signal.size(); ++i) {
    sum += static_cast<double>(signal[i]) * signal[i];
  }
  return sum / static_cast<double>(signal.size() - from) + 1e-30;
}

double db(double ratio) {
  return 10.0 * std::log10(ratio);
}

// The power of one frequency in `signal` from `from` on (a whole number of its periods fits a
// second, so the sums cancel out what is not it).
double tone_power(const std::vector<float>& signal, double frequency, std::size_t from) {
  double in_phase = 0;
  double quadrature = 0;
  const std::size_t to = from + (signal.size() - from) / kRate * kRate;
  for (std::size_t i = from; i < to; ++i) {
    const double angle = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    in_phase += signal[i] * std::cos(angle);
    quadrature += signal[i] * std::sin(angle);
  }
  return (in_phase * in_phase + quadrature * quadrature) + 1e-30;
}

struct Room {
  std::vector<float> reference;  // what the speakers play
  std::vector<float> local;      // the local talker, as the microphone hears them
  std::vector<float> microphone;
};

Room room(std::size_t frames, bool far_talks, bool local_talks, double echo_gain,
          std::size_t echo_delay = kRate * 40 / 1000) {
  Room r;
  r.reference = far_talks ? talker(7, frames, 0.4) : std::vector<float>(frames, 0.0f);
  r.local = local_talks ? talker(11, frames, 0.3) : std::vector<float>(frames, 0.0f);
  r.microphone = r.local;
  for (std::size_t i = echo_delay; i < frames; ++i) {
    r.microphone[i] += static_cast<float>(echo_gain) * r.reference[i - echo_delay];
  }
  return r;
}

std::vector<float> cancel(EchoCanceller& canceller, const Room& r) {
  const std::size_t block = canceller.frame_size();
  std::vector<float> out(r.microphone.size(), 0.0f);
  for (std::size_t i = 0; i + block <= out.size(); i += block) {
    canceller.process(std::span(r.microphone).subspan(i, block),
                      std::span(r.reference).subspan(i, block), std::span(out).subspan(i, block));
  }
  return out;
}

// The level of the local talker in `out` against their own, and what is left besides them.
struct Fit {
  double local_db;
  double others_db;  // everything else, against the local talker's own level
};
Fit fit_local(const std::vector<float>& out, const std::vector<float>& local, std::size_t from) {
  double cross = 0;
  double own = 0;
  for (std::size_t i = from; i < out.size(); ++i) {
    cross += static_cast<double>(out[i]) * local[i];
    own += static_cast<double>(local[i]) * local[i];
  }
  const double gain = cross / own;
  double rest = 0;
  for (std::size_t i = from; i < out.size(); ++i) {
    const double r = out[i] - gain * local[i];
    rest += r * r;
  }
  return {db(gain * gain), db(rest / own)};
}

TEST(EchoCanceller, TakesTheFarEndOutOfTheMicrophoneAndLeavesTheLocalVoice) {
  const std::size_t frames = kRate * 12;
  const std::size_t settled = kRate * 5;
  auto canceller = make_echo_canceller(kRate);
  ASSERT_EQ(canceller->frame_size(), 480u);

  const Room far_alone = room(frames, true, false, 0.5);
  const auto cleaned = cancel(*canceller, far_alone);
  EXPECT_LT(db(power(cleaned, settled) / power(far_alone.microphone, settled)), -20.0);

  // Both talk, on a canceller that has learnt the room: the local voice keeps its level, and the
  // far end is far below it.
  const Room both = room(frames, true, true, 0.5);
  const Fit raw = fit_local(both.microphone, both.local, settled);
  const Fit fit = fit_local(cancel(*canceller, both), both.local, settled);
  EXPECT_NEAR(fit.local_db, 0.0, 1.0);
  EXPECT_LT(fit.others_db, raw.others_db - 10.0);
}

TEST(EchoCanceller, ChangesNothingAudibleWithoutAnEcho) {
  // A headset: the far end plays, the microphone hears only the local talker.
  const std::size_t frames = kRate * 8;
  auto canceller = make_echo_canceller(kRate);
  const Room headset = room(frames, true, true, 0.0);
  const auto cleaned = cancel(*canceller, headset);
  EXPECT_NEAR(fit_local(cleaned, headset.local, kRate).local_db, 0.0, 0.5);
  // Not gated: every 100 ms in which the local talker talks keeps its level.
  const std::size_t window = kRate / 10;
  for (std::size_t at = kRate; at + window <= frames; at += window) {
    const std::vector<float> heard(headset.microphone.begin() + at,
                                   headset.microphone.begin() + at + window);
    const std::vector<float> kept(cleaned.begin() + at, cleaned.begin() + at + window);
    if (power(heard, 0) > 1e-4) {
      EXPECT_NEAR(db(power(kept, 0) / power(heard, 0)), 0.0, 1.0) << "at " << at;
    }
  }
}

TEST(EchoCanceller, ALoudMeetingIsTakenOutAsWellAsAQuietOne) {
  // Both sides at half scale, the echo as loud as the speakers: the microphone peaks at full
  // scale. Tones, as the end-to-end suite plays them.
  const std::size_t frames = kRate * 16;
  Room r;
  r.reference.resize(frames);
  r.local.resize(frames);
  r.microphone.resize(frames);
  const std::size_t delay = kRate * 40 / 1000;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    r.reference[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t));
    r.local[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
    r.microphone[i] = r.local[i] + (i >= delay ? r.reference[i - delay] : 0.0f);
  }
  auto canceller = make_echo_canceller(kRate);
  const auto cleaned = cancel(*canceller, r);
  const std::size_t settled = kRate * 10;
  EXPECT_NEAR(db(tone_power(cleaned, 1000, settled) / tone_power(r.microphone, 1000, settled)), 0.0,
              1.0)
      << "the local tone";
  EXPECT_LT(db(tone_power(cleaned, 440, settled) / tone_power(r.microphone, 440, settled)), -20.0)
      << "the far end's tone";
}

// A headset, with the two sides' streams as the server starts them: each with a hole a few
// milliseconds after its first audio, the microphone's 6 ms before the reference's. speexdsp
// learns a path from the two holes that the room does not have, and with the local voice going on
// it kept the far end on channel 1, 20 to 30 dB down, for good.
TEST(EchoCanceller, TwoStreamsThatStartWithHolesLeaveNoPathTheRoomDoesNotHave) {
  struct Stream {
    std::size_t start, hole, hole_length;
  };
  // Where each started and the hole it left, as a recording of the server's streams had them.
  const Stream reference_stream{10713, 13095, 176};
  const Stream microphone_stream{11265, 12800, 256};
  // The frame of each stream's own audio at `i`: none before it starts or in its hole; after the
  // hole it goes on where it stopped.
  const auto own_frame = [](const Stream& s, std::size_t i) -> std::optional<std::size_t> {
    if (i < s.start || (i >= s.hole && i < s.hole + s.hole_length)) {
      return std::nullopt;
    }
    return i - s.start - (i >= s.hole ? s.hole_length : 0);
  };
  const auto sine = [](double frequency, std::size_t frame) {
    return std::sin(2 * std::numbers::pi * frequency * static_cast<double>(frame) / kRate);
  };
  const std::size_t frames = kRate * 3;
  Room r;
  r.reference.resize(frames);
  r.microphone.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    if (const auto frame = own_frame(reference_stream, i)) {
      r.reference[i] = static_cast<float>(0.354 * (sine(440, *frame) + sine(660, *frame)));
    }
    if (const auto frame = own_frame(microphone_stream, i)) {
      r.microphone[i] = static_cast<float>(0.5 * sine(1000, *frame));
    }
  }
  auto canceller = make_echo_canceller(kRate);
  const auto cleaned = cancel(*canceller, r);
  const std::size_t settled = kRate;
  for (const double far_tone : {440.0, 660.0}) {
    EXPECT_LT(
        db(tone_power(cleaned, far_tone, settled) / tone_power(r.reference, far_tone, settled)),
        -60.0)
        << far_tone << " Hz of the far end, on a microphone that never heard it";
  }
  EXPECT_NEAR(db(tone_power(cleaned, 1000, settled) / tone_power(r.microphone, 1000, settled)), 0.0,
              0.1);
  EXPECT_GE(canceller->relearnt(), 1u);
}

TEST(EchoCanceller, LearnsANewEchoPathAfterAReset) {
  // Another output: the echo now comes back later and louder.
  const std::size_t frames = kRate * 6;
  auto canceller = make_echo_canceller(kRate);
  (void)cancel(*canceller, room(frames, true, false, 0.5));
  canceller->reset();
  const Room moved = room(frames, true, false, 0.8, kRate * 90 / 1000);
  const auto cleaned = cancel(*canceller, moved);
  EXPECT_LT(db(power(cleaned, kRate * 3) / power(moved.microphone, kRate * 3)), -20.0);
}

}  // namespace
}  // namespace pemvira::audio::voice
