#include "system_audio/voice/voice_frames.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace pemvira::audio::voice {
namespace {

using namespace std::chrono_literals;

// Writes mic − reference, so each output sample shows which microphone and reference samples the
// canceller was given together; counts its blocks and resets.
class Difference final : public EchoCanceller {
 public:
  Difference(std::size_t frame, std::chrono::steady_clock::time_point* clock = nullptr,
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

// Frame i carries microphone 3i and reference i.
std::vector<float> ramp(std::size_t frames, std::size_t from = 0) {
  std::vector<float> interleaved;
  for (std::size_t i = from; i < from + frames; ++i) {
    interleaved.push_back(3.0f * static_cast<float>(i));
    interleaved.push_back(static_cast<float>(i));
  }
  return interleaved;
}

TEST(VoiceFrames, BlocksAreTenMillisecondsAndPairEachMicrophoneSampleWithItsOwnReference) {
  // Pieces of every awkward length: the sound server hands over whatever it has.
  auto difference = std::make_unique<Difference>(480);
  Difference* canceller = difference.get();
  VoiceFrames frames(48000, std::move(difference));
  EXPECT_EQ(frames.block_frames(), 480u);

  std::vector<float> out;
  std::size_t fed = 0;
  for (std::size_t piece : {1u, 479u, 333u, 1000u, 7u, 100u, 1u}) {
    const std::size_t before = out.size() / 2;
    frames.push(ramp(piece, fed), out);
    fed += piece;
    // Whole blocks only; the rest waits.
    EXPECT_EQ(out.size() / 2, fed / 480 * 480);
    EXPECT_EQ(frames.pending_frames(), fed % 480);
    EXPECT_EQ(out.size() / 2 - before, (fed / 480 - (fed - piece) / 480) * 480);
  }
  ASSERT_EQ(canceller->blocks, static_cast<int>(fed / 480));
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    EXPECT_FLOAT_EQ(out[2 * i], 2.0f * static_cast<float>(i)) << "frame " << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], static_cast<float>(i)) << "reference unchanged, frame " << i;
  }
}

TEST(VoiceFrames, WithoutACancellerOrBypassedTheMicrophonePassesRaw) {
  VoiceFrames raw(44100, nullptr);
  EXPECT_FALSE(raw.cancelling());
  EXPECT_EQ(raw.block_frames(), 441u);
  std::vector<float> out;
  raw.push(ramp(882), out);
  EXPECT_EQ(out, ramp(882));

  auto difference = std::make_unique<Difference>(480);
  VoiceFrames frames(48000, std::move(difference));
  out.clear();
  frames.push(ramp(480), out);
  EXPECT_FLOAT_EQ(out[2 * 10], 20.0f);
  frames.bypass();
  EXPECT_FALSE(frames.cancelling());
  out.clear();
  frames.push(ramp(480, 480), out);
  EXPECT_EQ(out, ramp(480, 480));
}

TEST(VoiceFrames, AResetReachesTheCancellerAndKeepsTheAudioFlowing) {
  auto difference = std::make_unique<Difference>(480);
  Difference* canceller = difference.get();
  VoiceFrames frames(48000, std::move(difference));
  std::vector<float> out;
  frames.push(ramp(700), out);
  frames.reset();
  EXPECT_EQ(canceller->resets, 1);
  frames.push(ramp(260, 700), out);
  // The half block from before the reset is not lost.
  ASSERT_EQ(out.size() / 2, 960u);
  EXPECT_FLOAT_EQ(out[2 * 700], 1400.0f);
}

TEST(VoiceFrames, ACancellerThatCannotKeepUpIsDroppedAndTheMicrophoneGoesOnRaw) {
  // 10 ms blocks; the canceller takes 6 ms of each: over half, window after window.
  auto now = std::chrono::steady_clock::time_point{};
  auto slow = std::make_unique<Difference>(480, &now, 6ms);
  VoiceFrames frames(48000, std::move(slow), [&now] { return now; });
  std::vector<float> out;
  std::size_t fed = 0;
  while (frames.cancelling() && fed < 480 * 1000) {
    frames.push(ramp(480, fed), out);
    fed += 480;
  }
  EXPECT_TRUE(frames.fell_behind());
  EXPECT_EQ(fed, 480u * 200) << "two windows of 100 blocks";
  const std::size_t dropped_at = out.size() / 2;
  frames.push(ramp(480, fed), out);
  EXPECT_FLOAT_EQ(out[2 * dropped_at], 3.0f * static_cast<float>(fed)) << "raw from then on";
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
    EXPECT_EQ(behind, c.behind) << c.per_window.size() << " windows, first " << c.per_window[0];
  }
}

}  // namespace
}  // namespace pemvira::audio::voice
