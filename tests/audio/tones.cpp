/*
 * Generates raw 16-bit test signals and measures recordings of them. The two writers and the
 * reader share one layout: samples interleaved by channel, low byte first, no header, so the
 * caller has to carry the rate and channel count. The reader's per-channel floats feed the two
 * level functions, one measuring total power and the other a single frequency.
 */
#include "tones.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>

#include "talker.hpp"

namespace pemvira::testing {

void write_tone_file(const std::filesystem::path& file, unsigned rate,
                     const std::vector<double>& channel_frequencies, double seconds) {
  std::ofstream out(file, std::ios::binary);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    for (double frequency : channel_frequencies) {
      const double value =
          frequency > 0
              ? 0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate)
              : 0.0;
      const auto sample = static_cast<std::int16_t>(std::lround(value * 32767));
      // Splitting by shift and mask fixes the byte order in the file whatever the host's own order
      // is.
      const char bytes[2] = {static_cast<char>(sample & 0xFF),
                             static_cast<char>((sample >> 8) & 0xFF)};
      out.write(bytes, 2);
    }
  }
}

void write_talker_file(const std::filesystem::path& file, unsigned rate, unsigned channels,
                       std::uint64_t seed, double seconds) {
  std::ofstream out(file, std::ios::binary);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  // The seed spread over all 64 bits as the noise's first state: seed 0 is a talker too.
  Talker<double> talker(rate, seed, seed * 0x9E3779B97F4A7C15ULL + 1, 0.8);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto sample = static_cast<std::int16_t>(std::lround(talker.next() * 32767));
    const char bytes[2] = {static_cast<char>(sample & 0xFF),
                           static_cast<char>((sample >> 8) & 0xFF)};
    // The talker advances once per frame, outside this loop, so all channels get identical
    // samples.
    for (unsigned c = 0; c < channels; ++c) {
      out.write(bytes, 2);
    }
  }
}

double power_dbfs(const std::vector<float>& samples, unsigned rate, double from_seconds) {
  // An offset past the end is clamped to an empty range, whose mean is 0; the 1e-20 below then
  // gives −200 dBFS instead of minus infinity.
  const auto from = std::min(samples.size(), static_cast<std::size_t>(from_seconds * rate));
  double sum = 0;
  for (std::size_t i = from; i < samples.size(); ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  const double mean = samples.size() > from ? sum / static_cast<double>(samples.size() - from) : 0;
  return 10.0 * std::log10(mean + 1e-20);
}

// `channels` must be at least 1, as it is the modulus. An unreadable file gives empty channels,
// and an odd last byte is dropped.
std::vector<std::vector<float>> read_raw_channels(const std::filesystem::path& file,
                                                  unsigned channels) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::vector<float>> result(channels);
  unsigned channel = 0;
  char bytes[2];
  while (in.read(bytes, 2)) {
    // Going through unsigned char stops a low byte of 0x80 or more from sign-extending over the
    // high byte. Bytes 00 C0 become 0xC000, or −16384, which reads as −0.5.
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[0]) |
                                                  (static_cast<unsigned char>(bytes[1]) << 8));
    result[channel].push_back(static_cast<float>(sample) / 32768.0f);
    channel = (channel + 1) % channels;
  }
  return result;
}

double tone_level_dbfs(const std::vector<float>& samples, unsigned rate, double frequency,
                       double skip_seconds) {
  const std::size_t window = rate / 10;
  std::vector<double> levels;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  // Only whole windows count; a shorter tail is left out.
  for (auto start = static_cast<std::size_t>(skip_seconds * rate); start + window <= samples.size();
       start += window) {
    double previous = 0;
    double before_previous = 0;
    double window_sum = 0;
    for (std::size_t i = 0; i < window; ++i) {
      const double hann =
          0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (window - 1));
      window_sum += hann;
      const double current = samples[start + i] * hann + coefficient * previous - before_previous;
      before_previous = previous;
      previous = current;
    }
    const double power = previous * previous + before_previous * before_previous -
                         coefficient * previous * before_previous;
    // A sine of amplitude A yields a magnitude near A * window_sum / 2, so this recovers A: 0.5
    // reads about −6 dBFS. Rounding can push the power slightly below zero, hence the clamp before
    // the root.
    const double amplitude = 2 * std::sqrt(std::max(power, 0.0)) / window_sum;
    levels.push_back(20 * std::log10(std::max(amplitude, 1e-9)));
  }
  // Too short for one window: −200 lies below the −180 floor that the 1e-9 clamp sets for measured
  // windows.
  if (levels.empty()) {
    return -200;
  }
  // With an even count this picks the upper of the two middle levels.
  std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
  return levels[levels.size() / 2];
}

}  // namespace pemvira::testing
