// Test signals for the audio tests, and the level of a tone in a recording.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace pemvira::testing {

// Writes `seconds` of raw signed 16-bit little-endian audio at `rate`: one sine per channel at
// the given frequency (0: silence), each at half of full scale (−6 dBFS).
void write_tone_file(const std::filesystem::path& file, unsigned rate,
                     const std::vector<double>& channel_frequencies, double seconds);

// Writes `seconds` of a talker (talker.hpp) as raw signed 16-bit audio at `rate`, the same in
// every channel; `seed` picks the talker.
void write_talker_file(const std::filesystem::path& file, unsigned rate, unsigned channels,
                       std::uint64_t seed, double seconds);

// The mean power of `samples` from `from_seconds` on, in dBFS (a full-scale square wave is 0).
double power_dbfs(const std::vector<float>& samples, unsigned rate, double from_seconds);

// Raw signed 16-bit little-endian audio, split into channels as floats in [−1, 1).
std::vector<std::vector<float>> read_raw_channels(const std::filesystem::path& file,
                                                  unsigned channels);

// The level of `frequency` in `samples`, in dBFS (a full-scale sine is 0): the median over
// Hann-windowed 100 ms Goertzel windows, skipping the first `skip_seconds`. The loopbacks' rate
// control moves a tone by a fraction of a hertz, which a single long window would miss.
double tone_level_dbfs(const std::vector<float>& samples, unsigned rate, double frequency,
                       double skip_seconds = 0.5);

}  // namespace pemvira::testing
