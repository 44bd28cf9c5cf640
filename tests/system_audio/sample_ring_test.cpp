#include "system_audio/voice/sample_ring.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pemvira::audio::voice {
namespace {

std::vector<float> taken(SampleRing& ring) {
  std::vector<float> out(ring.size());
  out.resize(ring.pop(out));
  return out;
}

// Every operation across the end of the storage, where it wraps round.
TEST(SampleRing, KeepsOrderAcrossTheEndOfItsStorage) {
  SampleRing ring(5);
  const std::vector<float> first{1, 2, 3, 4};
  ASSERT_EQ(ring.push(first), 4u);
  ASSERT_EQ(ring.drop(3), 3u);  // the oldest now sits at the storage's fourth slot
  const std::vector<float> more{5, 6, 7};
  EXPECT_EQ(ring.push(more), 3u);  // two of them wrap round
  EXPECT_EQ(ring.push(more), 1u);  // what does not fit is refused
  std::vector<float> peeked(4);
  EXPECT_EQ(ring.peek(peeked), 4u);
  EXPECT_EQ(peeked, (std::vector<float>{4, 5, 6, 7}));
  EXPECT_EQ(taken(ring), (std::vector<float>{4, 5, 6, 7, 5}));

  ASSERT_EQ(ring.push(std::vector<float>{8, 9}), 2u);
  EXPECT_EQ(ring.push_front_silence(2), 2u);  // before the oldest, wrapping back round
  EXPECT_EQ(ring.push_silence(3), 1u);
  EXPECT_EQ(taken(ring), (std::vector<float>{0, 0, 8, 9, 0}));
}

}  // namespace
}  // namespace pemvira::audio::voice
