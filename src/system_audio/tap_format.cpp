/*
 * Reads a tap's stream description as raw bytes and picks out the sample rate and channel count
 * for the log.
 */
#include "system_audio/tap_format.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "system_audio/debug_text.hpp"

namespace pemvira::audio {

std::optional<std::string> tap_format_text(AudioSystem& system, AudioObjectID tap) {
  std::array<std::uint8_t, kAudioStreamBasicDescriptionSize> format{};
  // Goes in as the buffer's capacity.
  std::uint32_t size = static_cast<std::uint32_t>(format.size());
  const AudioObjectPropertyAddress tap_format{
      kAudioTapPropertyFormat, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
  if (system.get_property_data(tap, tap_format, std::nullopt, &size, format.data()) !=
      kAudioHardwareNoError) {
    return std::nullopt;
  }
  double sample_rate = 0;
  std::uint32_t channels = 0;
  // Copied out by offset because a byte array carries no alignment guarantee for a double or a
  // 32-bit integer.
  std::memcpy(&sample_rate, format.data() + kAsbdSampleRateOffset, sizeof sample_rate);
  std::memcpy(&channels, format.data() + kAsbdChannelsPerFrameOffset, sizeof channels);
  return plain_decimal(sample_rate) + "Hz " + std::to_string(channels) + "ch";
}

}  // namespace pemvira::audio
