#include "system_audio/voice/voice_frames.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
    frames.pull(out);
    EXPECT_EQ(out.size() / 2, std::min(fed.microphone, fed.reference) / 480 * 480);
  }
  EXPECT_EQ(canceller->blocks, static_cast<int>(out.size() / 2 / 480));
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    ASSERT_FLOAT_EQ(out[2 * i], 2.0f * static_cast<float>(i)) << "frame " << i;
    ASSERT_FLOAT_EQ(out[2 * i + 1], static_cast<float>(i)) << "channel 2 as it came, frame " << i;
  }
  EXPECT_EQ(frames.reference_given_up(), 0u);
}

TEST(VoiceFrames, ALateReferenceGivesWayAndTheMicrophoneLosesNothing) {
  struct Case {
    const char* what;
    std::size_t microphone;  // frames of each side, in 10 ms pieces
    std::size_t reference;
    std::size_t blocks_out;
    std::size_t given_up;
  };
  const std::size_t slack = VoiceFrames::kSlackBlocks;
  const Case cases[] = {
      // Within the slack the microphone waits for its reference.
      {"reference a little late", (slack + 0) * 480, 0, 0, 0},
      // Beyond it, the microphone goes on over silence, block after block.
      {"reference gone quiet", (slack + 3) * 480, 0, 3, 3 * 480},
      // A reference that runs ahead keeps only the slack.
      {"reference ahead", 480, (slack + 4) * 480, 1, 3 * 480},
  };
  for (const Case& c : cases) {
    VoiceFrames frames(48000, std::make_unique<Difference>(480));
    std::vector<float> out;
    Fed fed;
    for (std::size_t i = 0; i < std::max(c.microphone, c.reference); i += 480) {
      feed(frames, fed, i < c.microphone ? 480 : 0, i < c.reference ? 480 : 0);
    }
    frames.pull(out);
    EXPECT_EQ(out.size() / 2, c.blocks_out * 480) << c.what;
    EXPECT_EQ(frames.reference_given_up(), c.given_up) << c.what;
    // Every microphone sample that left is there, in order.
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
      const float reference = out[2 * i + 1];
      ASSERT_FLOAT_EQ(out[2 * i] + reference, 3.0f * static_cast<float>(i)) << c.what << " " << i;
    }
  }
}

TEST(VoiceFrames, ASideWithoutAStreamIsSilenceAndTheOtherSetsThePace) {
  VoiceFrames frames(48000, std::make_unique<Difference>(480));
  std::vector<float> out;
  Fed fed;
  // The microphone went: channel 2 goes on, channel 1 silent.
  frames.set_present(false, true);
  feed(frames, fed, 480, 960);
  frames.pull(out);
  ASSERT_EQ(out.size(), 2u * 960);
  EXPECT_FLOAT_EQ(out[2 * 700], 0.0f);
  EXPECT_FLOAT_EQ(out[2 * 700 + 1], 700.0f);

  // Back: in step with the reference from its first block.
  frames.set_present(true, true);
  out.clear();
  feed(frames, fed, 480, 480);
  frames.pull(out);
  ASSERT_EQ(out.size(), 2u * 480);
  EXPECT_FLOAT_EQ(out[0], 3.0f * 480 - 960);

  // The reference went: the microphone goes on raw.
  frames.set_present(true, false);
  out.clear();
  feed(frames, fed, 480, 480);
  frames.pull(out);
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
  feed(raw, fed, 441, 441);
  raw.pull(out);
  EXPECT_FLOAT_EQ(out[2 * 10], 30.0f);

  VoiceFrames frames(48000, std::make_unique<Difference>(480));
  fed = {};
  out.clear();
  feed(frames, fed, 480, 480);
  frames.pull(out);
  EXPECT_FLOAT_EQ(out[2 * 10], 20.0f);
  frames.bypass();
  EXPECT_FALSE(frames.cancelling());
  out.clear();
  feed(frames, fed, 480, 480);
  frames.pull(out);
  EXPECT_FLOAT_EQ(out[2 * 10], 3.0f * 490);
}

TEST(VoiceFrames, AResetReachesTheCancellerAndKeepsTheAudioFlowing) {
  auto difference = std::make_unique<Difference>(480);
  Difference* canceller = difference.get();
  VoiceFrames frames(48000, std::move(difference));
  std::vector<float> out;
  Fed fed;
  feed(frames, fed, 700, 700);
  frames.pull(out);
  frames.reset();
  EXPECT_EQ(canceller->resets, 1);
  feed(frames, fed, 260, 260);
  frames.pull(out);
  // The half block from before the reset is not lost.
  ASSERT_EQ(out.size() / 2, 960u);
  EXPECT_FLOAT_EQ(out[2 * 700], 1400.0f);
}

TEST(VoiceFrames, ACancellerThatCannotKeepUpIsDroppedAndTheMicrophoneGoesOnRaw) {
  // 10 ms blocks; the canceller takes 6 ms of each: over half, window after window.
  auto now = std::chrono::steady_clock::time_point{};
  VoiceFrames frames(48000, std::make_unique<Difference>(480, &now, 6ms), [&now] { return now; });
  std::vector<float> out;
  Fed fed;
  while (frames.cancelling() && fed.microphone < 480 * 1000) {
    feed(frames, fed, 480, 480);
    frames.pull(out);
  }
  EXPECT_TRUE(frames.fell_behind());
  EXPECT_EQ(fed.microphone, 480u * 200) << "two windows of 100 blocks";
  const std::size_t dropped_at = out.size() / 2;
  feed(frames, fed, 480, 480);
  frames.pull(out);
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

}  // namespace
}  // namespace pemvira::audio::voice
