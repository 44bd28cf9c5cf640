#include "system_audio/voice/voice_frames.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pemvira::audio::voice {
namespace {

using namespace std::chrono_literals;

// Writes microphone − reference, so each output sample shows which samples the canceller was
// given together; counts its blocks and resets.
class Difference final : public EchoCanceller {
 public:
  explicit Difference(std::size_t frame, std::chrono::steady_clock::time_point* clock = nullptr,
                      std::chrono::nanoseconds cost = {})
      : frame_(frame), clock_(clock), cost_(cost) {}
  void process(std::span<const float> microphone, std::span<const float> reference,
               std::span<float> out) override {
    ++blocks;
    for (std::size_t i = 0; i < frame_; ++i) {
      out[i] = microphone[i] - reference[i];
    }
    if (clock_ != nullptr) {
      *clock_ += cost_;
    }
  }
  void reset() override { ++resets; }
  std::size_t frame_size() const override { return frame_; }

  int blocks = 0;
  int resets = 0;

 private:
  std::size_t frame_;
  std::chrono::steady_clock::time_point* clock_;
  std::chrono::nanoseconds cost_;
};

// Sample i of the microphone is 3i, of the reference i: a pair made of the same moments leaves
// channel 1 as 2i.
std::vector<float> ramp(std::size_t count, std::size_t from, float scale) {
  std::vector<float> samples;
  for (std::size_t i = from; i < from + count; ++i) {
    samples.push_back(scale * static_cast<float>(i));
  }
  return samples;
}

struct Fed {
  std::size_t microphone = 0;
  std::size_t reference = 0;
};

// Everything `frames` can make now, appended to `out`.
void pull(VoiceFrames& frames, std::vector<float>& out) {
  std::vector<float> room(2 * 48000);
  room.resize(2 * frames.pull(room));
  out.insert(out.end(), room.begin(), room.end());
}

void feed(VoiceFrames& frames, Fed& fed, std::size_t microphone, std::size_t reference) {
  frames.push_microphone(ramp(microphone, fed.microphone, 3.0f));
  frames.push_reference(ramp(reference, fed.reference, 1.0f));
  fed.microphone += microphone;
  fed.reference += reference;
}

TEST(VoiceFrames, PairsTenMillisecondBlocksOfTheSameMomentsWhateverThePieces) {
  auto difference = std::make_unique<Difference>(480);
  Difference* canceller = difference.get();
  VoiceFrames frames(48000, std::move(difference));
  EXPECT_EQ(frames.block_frames(), 480u);

  // The two streams hand over pieces of different lengths at different moments.
  std::vector<float> out;
  Fed fed;
  const std::pair<std::size_t, std::size_t> pieces[] = {{1, 0},    {479, 300}, {333, 900},
                                                        {1000, 7}, {7, 613},   {100, 100}};
  for (const auto& [microphone, reference] : pieces) {
    feed(frames, fed, microphone, reference);
    pull(frames, out);
    // Blocks leave as soon as both sides hold one (the reference a few frames more, the lead of
    // the filter that brings it onto the microphone's clock).
    const std::size_t both = std::min(fed.microphone, fed.reference) / 480 * 480;
    EXPECT_LE(out.size() / 2, both);
    EXPECT_GE(out.size() / 2 + 480, both);
  }
  EXPECT_EQ(canceller->blocks, static_cast<int>(out.size() / 2 / 480));
  ASSERT_GE(out.size() / 2, 1440u);
  // Frame i of each side together; the conversion leaves a ramp as it was, but for its very
  // first samples.
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    const float tolerance = i < 100 ? 2.0f : 0.01f * static_cast<float>(i);
    ASSERT_NEAR(out[2 * i], 2.0f * static_cast<float>(i), tolerance) << "frame " << i;
    ASSERT_NEAR(out[2 * i + 1], static_cast<float>(i), tolerance) << "channel 2, frame " << i;
  }
  EXPECT_EQ(frames.reference_given_up(), 0u);
}

// The sides' frames as they left: channel 1 with the Difference canceller is 3i − (reference),
// so channel 1 + channel 2 is the microphone's sample, 3i; where the microphone was silence,
// channel 1 is exactly 0.
struct Left {
  std::vector<float> microphone;  // channel 1 + channel 2
  std::vector<float> reference;   // channel 2
};
Left sides(const std::vector<float>& out) {
  Left left;
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    left.microphone.push_back(out[2 * i] == 0.0f ? 0.0f : out[2 * i] + out[2 * i + 1]);
    left.reference.push_back(out[2 * i + 1]);
  }
  return left;
}

TEST(VoiceFrames, ASideLateBeyondTheWaitIsSilenceAndTheOtherGoesOnWhole) {
  struct Case {
    const char* what;
    std::size_t microphone;  // frames of each side, in 10 ms pieces
    std::size_t reference;
    std::size_t blocks_out;
    std::size_t microphone_given_up;
    std::size_t reference_given_up;
  };
  const std::size_t wait = VoiceFrames::kWaitBlocks;
  const Case cases[] = {
      // Within the wait the microphone waits for its reference.
      {"reference a little late", wait * 480, 0, 0, 0, 0},
      // Beyond it, the microphone goes on over silence, every block of it.
      {"reference gone quiet", (wait + 3) * 480, 0, wait + 3, 0, (wait + 3) * 480},
      // And the other way round: a microphone that pauses leaves channel 2 going on.
      {"microphone paused", 480, (wait + 6) * 480, wait + 5, (wait + 4) * 480, 0},
  };
  for (const Case& c : cases) {
    // A piece every 10 ms: a side that brings none for the wait is late.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    VoiceFrames frames(48000, std::make_unique<Difference>(480), [&now] { return now; });
    std::vector<float> out;
    Fed fed;
    for (std::size_t i = 0; i < std::max(c.microphone, c.reference); i += 480) {
      now += 10ms;
      feed(frames, fed, i < c.microphone ? 480 : 0, i < c.reference ? 480 : 0);
      pull(frames, out);
    }
    EXPECT_EQ(out.size() / 2, c.blocks_out * 480) << c.what;
    EXPECT_EQ(frames.microphone_given_up(), c.microphone_given_up) << c.what;
    EXPECT_EQ(frames.reference_given_up(), c.reference_given_up) << c.what;
    // What left of each side is all of it up to there, in order, with silence where it was late.
    const Left left = sides(out);
    std::size_t microphone = 0;
    std::size_t reference = 0;
    for (std::size_t i = 0; i < left.microphone.size(); ++i) {
      if (left.microphone[i] != 0.0f || microphone == 0) {
        ASSERT_NEAR(left.microphone[i], 3.0f * static_cast<float>(microphone), 0.05f * i + 1)
            << c.what << " microphone " << i;
        ++microphone;
      }
      if (left.reference[i] != 0.0f || reference == 0) {
        ASSERT_NEAR(left.reference[i], static_cast<float>(reference), 0.02f * i + 1)
            << c.what << " reference " << i;
        ++reference;
      }
    }
  }
}

TEST(VoiceFrames, ASideWithoutAStreamIsSilenceAndTheOtherSetsThePace) {
  VoiceFrames frames(48000, std::make_unique<Difference>(480));
  std::vector<float> out;
  Fed fed;
  // The microphone went: channel 2 goes on, channel 1 silent.
  frames.set_present(false, true);
  feed(frames, fed, 480, 1440);
  pull(frames, out);
  ASSERT_EQ(out.size(), 2u * 960) << "as soon as the reference has a block (and the lead)";
  EXPECT_FLOAT_EQ(out[2 * 700], 0.0f);
  EXPECT_NEAR(out[2 * 700 + 1], 700.0f, 1.0f);

  // Back: from its first sample, beside the reference where it stands.
  frames.set_present(true, true);
  out.clear();
  feed(frames, fed, 480, 480);
  pull(frames, out);
  ASSERT_EQ(out.size(), 2u * 480);
  EXPECT_NEAR(out[0] + out[1], 3.0f * 480, 1.0f);

  // The reference went: the microphone goes on raw.
  frames.set_present(true, false);
  out.clear();
  feed(frames, fed, 480, 480);
  pull(frames, out);
  ASSERT_EQ(out.size(), 2u * 480);
  EXPECT_FLOAT_EQ(out[0], 3.0f * 960);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
}

TEST(VoiceFrames, WithoutACancellerOrBypassedTheMicrophonePassesRaw) {
  VoiceFrames raw(44100, nullptr);
  EXPECT_FALSE(raw.cancelling());
  EXPECT_EQ(raw.block_frames(), 441u);
  std::vector<float> out;
  Fed fed;
  feed(raw, fed, 882, 882);
  pull(raw, out);
  ASSERT_GE(out.size(), 2u * 441);
  EXPECT_FLOAT_EQ(out[2 * 10], 30.0f);

  VoiceFrames frames(48000, std::make_unique<Difference>(480));
  fed = {};
  out.clear();
  feed(frames, fed, 960, 960);
  pull(frames, out);
  ASSERT_EQ(out.size(), 2u * 480);
  EXPECT_NEAR(out[2 * 10], 20.0f, 2.0f);
  frames.bypass();
  EXPECT_FALSE(frames.cancelling());
  out.clear();
  feed(frames, fed, 480, 480);
  pull(frames, out);
  ASSERT_GE(out.size(), 2u * 480);
  EXPECT_FLOAT_EQ(out[2 * 10], 3.0f * 490);
}

TEST(VoiceFrames, AResetReachesTheCancellerAndKeepsTheAudioFlowing) {
  auto difference = std::make_unique<Difference>(480);
  Difference* canceller = difference.get();
  VoiceFrames frames(48000, std::move(difference));
  std::vector<float> out;
  Fed fed;
  feed(frames, fed, 700, 800);
  pull(frames, out);
  frames.reset();
  EXPECT_EQ(canceller->resets, 1);
  feed(frames, fed, 260, 260);
  pull(frames, out);
  // The half block from before the reset is not lost.
  ASSERT_EQ(out.size() / 2, 960u);
  EXPECT_NEAR(out[2 * 700], 1400.0f, 14.0f);
}

TEST(VoiceFrames, ACancellerThatCannotKeepUpIsDroppedAndTheMicrophoneGoesOnRaw) {
  // 10 ms blocks; the canceller takes 6 ms of each: over half, window after window.
  auto now = std::chrono::steady_clock::time_point{};
  VoiceFrames frames(48000, std::make_unique<Difference>(480, &now, 6ms), [&now] { return now; });
  std::vector<float> out;
  Fed fed;
  feed(frames, fed, 0, 480);  // the reference a block ahead: each block leaves as it comes
  while (frames.cancelling() && fed.microphone < 480 * 1000) {
    feed(frames, fed, 480, 480);
    pull(frames, out);
  }
  EXPECT_TRUE(frames.fell_behind());
  EXPECT_EQ(fed.microphone, 480u * 200) << "two windows of 100 blocks";
  const std::size_t dropped_at = out.size() / 2;
  feed(frames, fed, 480, 480);
  pull(frames, out);
  EXPECT_FLOAT_EQ(out[2 * dropped_at], 3.0f * static_cast<float>(dropped_at)) << "raw from then on";
}

TEST(KeepUpWatch, OneSlowWindowIsForgivenTwoInARowAreNot) {
  struct Case {
    std::vector<std::chrono::milliseconds> per_window;  // time per block, window after window
    bool behind;
  };
  const std::vector<Case> cases = {
      {{1ms, 1ms, 1ms}, false},
      {{6ms, 1ms, 6ms, 1ms}, false},  // a busy moment now and then
      {{1ms, 6ms, 6ms}, true},
      {{5ms, 5ms, 5ms}, false},  // exactly half is still keeping up
  };
  for (const Case& c : cases) {
    KeepUpWatch watch(10ms);
    bool behind = false;
    for (auto cost : c.per_window) {
      for (int block = 0; block < 100; ++block) {
        behind = watch.add(cost);
      }
    }
    EXPECT_EQ(behind, c.behind) << c.per_window.size() << " windows, first "
                                << c.per_window[0].count() << " ms";
  }
}

// Two devices, each on a clock of its own, handing over their audio in pieces. The microphone's
// sample i is 3i, so that channel 1 + channel 2 says which microphone sample an output frame
// holds (with the Difference canceller); the reference is noise, so that channel 2 is found in
// it by matching, whatever the conversion does to its level.
struct Room {
  double microphone_ppm = 0;  // each clock against the nominal rate
  double reference_ppm = 0;
  std::size_t microphone_piece = 480;  // frames per delivery
  std::size_t reference_piece = 480;
};

// Low-passed noise, the same in every run: 90 s of it.
const std::vector<float>& far_end() {
  static const std::vector<float> noise = [] {
    std::vector<float> samples(90 * 48000);
    std::uint32_t state = 2463534242u;
    float low = 0;
    for (float& sample : samples) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      const float white = static_cast<float>(state) / 4294967296.0f - 0.5f;
      low += 0.3f * (white - low);
      sample = low;
    }
    return samples;
  }();
  return noise;
}

struct Meeting {
  std::chrono::steady_clock::time_point now{};  // the stage's clock
  std::vector<float> out;
  std::size_t microphone = 0;         // frames its clock made
  std::size_t microphone_pushed = 0;  // of those, handed over
  std::size_t reference = 0;
};

// Delivers `seconds` of the room, each piece when its clock has made it; the stage pulls after
// each. `delivers(ms)` says whether the microphone hands over audio at that moment (false: it
// holds it back, as a microphone that pauses or a stalled thread; with `keeps_what_it_held`
// false what it captured meanwhile is lost).
template <typename Delivers>
void run_meeting(VoiceFrames& frames, const Room& room, double seconds, Meeting& meeting,
                 Delivers delivers, bool keeps_what_it_held = true) {
  const double microphone_rate = 48000 * (1 + room.microphone_ppm * 1e-6);
  const double reference_rate = 48000 * (1 + room.reference_ppm * 1e-6);
  const double start = static_cast<double>(meeting.reference) / reference_rate;
  std::vector<float> pulled(2 * 48000);
  for (;;) {
    const double microphone_at =
        static_cast<double>(meeting.microphone + room.microphone_piece) / microphone_rate;
    const double reference_at =
        static_cast<double>(meeting.reference + room.reference_piece) / reference_rate;
    const double at = std::min(microphone_at, reference_at);
    if (at > start + seconds) {
      break;
    }
    meeting.now = std::chrono::steady_clock::time_point{} +
                  std::chrono::nanoseconds(static_cast<long long>(at * 1e9));
    if (microphone_at <= reference_at) {
      meeting.microphone += room.microphone_piece;
      if (!delivers(static_cast<long>(at * 1000))) {
        continue;  // held back: delivered once it delivers again, or lost
      }
      if (!keeps_what_it_held) {
        meeting.microphone_pushed = meeting.microphone - room.microphone_piece;
      }
      frames.push_microphone(
          ramp(meeting.microphone - meeting.microphone_pushed, meeting.microphone_pushed, 3.0f));
      meeting.microphone_pushed = meeting.microphone;
    } else {
      frames.push_reference(std::span(far_end()).subspan(meeting.reference, room.reference_piece));
      meeting.reference += room.reference_piece;
    }
    pulled.resize(2 * 48000);
    pulled.resize(2 * frames.pull(pulled));
    meeting.out.insert(meeting.out.end(), pulled.begin(), pulled.end());
  }
}

// The reference sample that output frame `frame` carries on channel 2: the best match of the
// next 1024 frames in the far end within `search` of `expected`; none where channel 2 is silent.
constexpr std::size_t kMatched = 1024;
std::optional<long> reference_at(const Meeting& meeting, std::size_t frame, double expected,
                                 long search) {
  const std::vector<float>& noise = far_end();
  double energy = 0;
  for (std::size_t n = 0; n < kMatched; ++n) {
    energy += meeting.out[2 * (frame + n) + 1] * meeting.out[2 * (frame + n) + 1];
  }
  if (energy < 1e-6) {
    return std::nullopt;
  }
  long best = 0;
  double best_score = -1e300;
  for (long d = -search; d <= search; ++d) {
    const long at = std::lround(expected) + d;
    if (at < 0 || static_cast<std::size_t>(at) + kMatched > noise.size()) {
      continue;
    }
    double score = 0;
    for (std::size_t n = 0; n < kMatched; ++n) {
      score += meeting.out[2 * (frame + n) + 1] * noise[static_cast<std::size_t>(at) + n];
    }
    if (score > best_score) {
      best_score = score;
      best = at;
    }
  }
  return best;
}

// How far, in ms, the reference on channel 2 stands from the moment of the microphone sample on
// channel 1, at output frame `frame` (the microphone delivering there): searched within 30 ms,
// or within 2 ms of `near_ms`.
double pairing_ms(const Meeting& meeting, const Room& room, std::size_t frame,
                  std::optional<double> near_ms = std::nullopt) {
  const double microphone = (meeting.out[2 * frame] + meeting.out[2 * frame + 1]) / 3;
  const double moment = microphone / (1 + room.microphone_ppm * 1e-6);  // in nominal frames
  const double same_moment = moment * (1 + room.reference_ppm * 1e-6);
  const auto reference =
      reference_at(meeting, frame, same_moment + 48 * near_ms.value_or(0), near_ms ? 96 : 1440);
  EXPECT_TRUE(reference.has_value()) << "channel 2 silent at " << frame;
  return (static_cast<double>(reference.value_or(0)) - same_moment) / 48;
}

TEST(VoiceFrames, TheReferenceIsBroughtOntoTheMicrophonesClockAndStaysWhereItWas) {
  struct Case {
    const char* what;
    Room room;
    double moves_ms;  // how far the echo path may move from its start while the rate is found
  };
  // The rate is found from two slopes of five seconds that agree, after two seconds let pass and
  // five to start from: by then a clock 1000 ppm off has moved the echo path by 17 ms.
  const Case cases[] = {
      {"a microphone 1000 ppm fast", {1000, 0, 480, 480}, 20},
      {"a microphone 1000 ppm slow", {-1000, 0, 480, 480}, 20},
      {"150 ppm apart, the microphone in 50 ms bursts", {150, 0, 2400, 480}, 3},
      {"150 ppm apart the other way, the reference in 40 ms bursts", {0, 150, 480, 1920}, 3},
      {"one clock, the reference in 40 ms bursts", {0, 0, 480, 1920}, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Meeting meeting;
    VoiceFrames frames(48000, std::make_unique<Difference>(480), [&] { return meeting.now; });
    run_meeting(frames, c.room, 80, meeting, [](long) { return true; });
    // Every microphone frame left, none made up.
    const std::size_t frames_out = meeting.out.size() / 2;
    EXPECT_EQ(frames.microphone_given_up(), 0u);
    EXPECT_EQ(frames.reference_given_up(), 0u);
    EXPECT_LE(meeting.microphone - frames_out, 480u * (1 + c.room.microphone_piece / 480));
    const double start = pairing_ms(meeting, c.room, 0);
    // Once settled (thirty seconds), the echo path holds still: within a tenth of a millisecond.
    const double settled = pairing_ms(meeting, c.room, 48000 * 30);
    for (std::size_t k = 48000 * 30; k + kMatched < frames_out; k += 480) {
      ASSERT_NEAR(pairing_ms(meeting, c.room, k, settled), settled, 0.1)
          << "at " << k / 48 << " ms";
    }
    EXPECT_NEAR(settled, start, c.moves_ms);
  }
}

// A server that changes how it hands over the reference (a stream joined its source and the
// source's latency changed) steps the queues' depths once. That is no drift: the rate stays 1 and
// the echo path where it was.
TEST(VoiceFrames, ADepthThatStepsOnceLeavesTheRateAlone) {
  Meeting meeting;
  VoiceFrames frames(48000, std::make_unique<Difference>(480), [&] { return meeting.now; });
  const Room steady{0, 0, 480, 480};
  run_meeting(frames, steady, 8, meeting, [](long) { return true; });
  run_meeting(frames, Room{0, 0, 480, 2880}, 52, meeting, [](long) { return true; });
  EXPECT_EQ(frames.reference_ratio(), 1.0);
  const std::size_t frames_out = meeting.out.size() / 2;
  const double start = pairing_ms(meeting, steady, 0);
  for (std::size_t k = 0; k + kMatched < frames_out; k += 4800) {
    ASSERT_NEAR(pairing_ms(meeting, steady, k, start), start, 0.05) << "at " << k / 48 << " ms";
  }
}

TEST(VoiceFrames, AMicrophoneThatPausesLeavesChannelTwoWhole) {
  const Room room;
  Meeting meeting;
  VoiceFrames frames(48000, std::make_unique<Difference>(480), [&] { return meeting.now; });
  // Its stream stays open and brings nothing for 1.5 s, then goes on with what it hears then.
  run_meeting(
      frames, room, 4, meeting, [](long ms) { return ms < 1000 || ms >= 2500; }, false);
  const std::size_t frames_out = meeting.out.size() / 2;
  ASSERT_GT(frames_out, 48000u * 3);
  // Channel 2: every reference sample, in order, never silent.
  std::optional<long> reference = reference_at(meeting, 0, 0, 480);
  ASSERT_TRUE(reference);
  for (std::size_t k = kMatched; k + kMatched < frames_out; k += kMatched) {
    const double expected = static_cast<double>(*reference + static_cast<long>(kMatched));
    reference = reference_at(meeting, k, expected, 3);
    ASSERT_TRUE(reference) << "silent at frame " << k;
    EXPECT_NEAR(static_cast<double>(*reference), expected, 1) << "at frame " << k;
  }
  // Channel 1 silent while it paused, the microphone beside its moment after.
  EXPECT_NEAR(static_cast<double>(frames.microphone_given_up()) / 48, 1500, 20);
  EXPECT_NEAR(pairing_ms(meeting, room, frames_out - kMatched - 1),
              pairing_ms(meeting, room, 48000 / 2), 1);
}

TEST(VoiceFrames, AStalledThreadCostsDelayNotAudio) {
  const Room room{136, 0, 480, 480};
  Meeting meeting;
  VoiceFrames frames(48000, std::make_unique<Difference>(480), [&] { return meeting.now; });
  // Long enough for the rate between the clocks to be found.
  run_meeting(frames, room, 25, meeting, [](long) { return true; });
  const double before = pairing_ms(meeting, room, meeting.out.size() / 2 - kMatched - 1);
  // A second in which nothing is pulled: both servers' streams hold their audio meanwhile, and
  // hand it over at its end, one a few milliseconds after the other.
  meeting.now += std::chrono::seconds(1);
  frames.push_microphone(ramp(48000, meeting.microphone, 3.0f));
  std::vector<float> pulled(2 * 48000);
  meeting.out.insert(meeting.out.end(), pulled.begin(),
                     pulled.begin() + static_cast<std::ptrdiff_t>(2 * frames.pull(pulled)));
  meeting.now += std::chrono::milliseconds(5);
  frames.push_reference(std::span(far_end()).subspan(meeting.reference, 48000));
  meeting.microphone += 48000;
  meeting.microphone_pushed += 48000;
  meeting.reference += 48000;
  run_meeting(frames, room, 5, meeting, [](long) { return true; });
  EXPECT_EQ(frames.microphone_given_up(), 0u);
  EXPECT_EQ(frames.reference_given_up(), 0u);
  EXPECT_EQ(frames.overflowed(), 0u);
  for (std::size_t k = 1; k < meeting.out.size() / 2; ++k) {
    ASSERT_NEAR(meeting.out[2 * k] + meeting.out[2 * k + 1] -
                    (meeting.out[2 * k - 2] + meeting.out[2 * k - 1]),
                3.0f, 1.5f)
        << "the microphone, frame " << k;
  }
  EXPECT_NEAR(pairing_ms(meeting, room, meeting.out.size() / 2 - kMatched - 1), before, 0.1);
}

// To the frame: a canceller hears the microphone one frame off as another echo path (a tenth of
// a millisecond left speech's echo 5 dB down instead of 20, until it learnt the room again).
TEST(VoiceFrames, AMicrophoneBurstLaterThanTheWaitIsBackBesideItsReference) {
  struct Case {
    const char* what;
    Room room;
    double settle_seconds;  // before the burst; the rate between two clocks is found by then
  };
  const Case cases[] = {
      {"one clock", {}, 2},
      {"a microphone 1000 ppm fast", {1000, 0, 480, 480}, 30},
  };
  for (const Case& c : cases) {
    Meeting meeting;
    VoiceFrames frames(48000, std::make_unique<Difference>(480), [&] { return meeting.now; });
    run_meeting(frames, c.room, c.settle_seconds, meeting, [](long) { return true; });
    const double before = pairing_ms(meeting, c.room, meeting.out.size() / 2 - kMatched - 1);
    // 150 ms held back, then handed over at once: what had gone out as silence in its place by
    // then is dropped.
    const long at = static_cast<long>(c.settle_seconds * 1000);
    run_meeting(frames, c.room, 2, meeting, [at](long ms) { return ms < at || ms >= at + 150; });
    EXPECT_NEAR(static_cast<double>(frames.microphone_given_up()) / 48, 140, 15) << c.what;
    EXPECT_NEAR(pairing_ms(meeting, c.room, meeting.out.size() / 2 - kMatched - 1), before,
                0.5 / 48)
        << c.what;
  }
}

}  // namespace
}  // namespace pemvira::audio::voice
