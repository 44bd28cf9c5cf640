/*
 * Checks a watch that compares what the microphone heard with what comes out, block by block, and
 * gives its verdict when a window of blocks is full. Synthetic tones stand in for the local voice
 * and the far end.
 */
#include "system_audio/voice/added_echo_watch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace pemvira::audio::voice {
namespace {

// At 48000 samples a second this is 10 ms, so a window of 25 blocks lasts 250 ms.
constexpr std::size_t kBlock = 480;

// A block of a tone at `frequency` and `amplitude`, the `index`-th of its stream.
std::vector<float> tone_block(double frequency, double amplitude, std::size_t index) {
  std::vector<float> block(kBlock);
  for (std::size_t k = 0; k < kBlock; ++k) {
    // Time runs on from block to block: 660 Hz makes 6.6 cycles in one, so restarting at zero
    // would put a jump at each boundary.
    const double t = static_cast<double>(index * kBlock + k) / 48000;
    block[k] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * t));
  }
  return block;
}

TEST(AddedEchoWatch, AnOutputThatCarriesMoreThanTheMicrophoneHeardIsTold) {
  struct Case {
    std::string what;
    double microphone;  // amplitude of the local tone the microphone hears
    double kept;        // of it in what comes out
    double added;       // of a far-end tone that comes out on top of it
    bool told;
  };
  // Against 0.5, an added 0.028 is 0.056 of the amplitude, about -25 dB; 0.005 is 0.01 of it, or
  // -40 dB.
  const std::vector<Case> cases = {
      {"passed as it came", 0.5, 0.5, 0.0, false},
      {"echo taken out: less comes out", 0.5, 0.3, 0.0, false},
      {"a far end 25 dB down on top", 0.5, 0.5, 0.028, true},
      {"a far end 40 dB down: within the margin", 0.5, 0.5, 0.005, false},
      {"a silent microphone, a far end out at -40 dBFS", 0.0, 0.0, 0.01, true},
      {"a silent microphone, an echo dying away at -70 dBFS", 0.0, 0.0, 0.0003, false},
      {"silence in and out", 0.0, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    AddedEchoWatch watch(25);
    bool told = false;
    for (std::size_t index = 0; index < 25; ++index) {
      // Looks at the previous block's answer, so the first 24 must be false; the 25th is compared
      // after the loop.
      EXPECT_FALSE(told) << c.what << ": told before the window ended";
      const auto heard = tone_block(1000, c.microphone, index);
      auto out = tone_block(1000, c.kept, index);
      const auto far = tone_block(660, c.added, index);
      for (std::size_t k = 0; k < kBlock; ++k) {
        out[k] += far[k];
      }
      told = watch.add(heard, out);
    }
    EXPECT_EQ(told, c.told) << c.what;
  }
}

TEST(AddedEchoWatch, EachWindowIsJudgedOnItsOwn) {
  AddedEchoWatch watch(2);
  const auto heard = tone_block(1000, 0.5, 0);
  const auto louder = tone_block(1000, 0.6, 0);
  EXPECT_FALSE(watch.add(heard, louder));
  EXPECT_TRUE(watch.add(heard, louder));
  // The excess of the first window must not carry over into this one.
  EXPECT_FALSE(watch.add(heard, heard));
  EXPECT_FALSE(watch.add(heard, heard));
}

}  // namespace
}  // namespace pemvira::audio::voice
