// The voice-channel benchmark's one client of the sound server: the benchmarks' player and
// recorder (sound_server_client.hpp), with what changes the room mid-meeting (default output and
// input, where a talker plays, where the room's loopback listens and speaks).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound_server_client.hpp"

namespace pemvira::bench {

// The talkers' speech and every recording.
inline constexpr unsigned kVoiceRate = kRecordingRate;

class VoiceSession : public SoundServerClient {
 public:
  // `room_module`: the loopback module that stands for the room. Its streams are found by it
  // (PulseAudio renames them as they move).
  explicit VoiceSession(std::uint32_t room_module);

  // Plays `speech` (mono at kVoiceRate, then silence) into `sink` from now on; returns the
  // player's number. `speech` must outlive the session's playing.
  std::size_t play_speech(const std::string& sink, const std::vector<float>& speech);

  // Each true when the server did it.
  bool set_default_sink(const std::string& sink);
  bool set_default_source(const std::string& source);
  bool move_player(std::size_t player, const std::string& sink);
  // The room's loopback: where it listens (a monitor), where it speaks (a microphone's feed),
  // and whether it is silent (a headset: the microphone hears no loudspeaker).
  bool move_room_input(const std::string& source);
  bool move_room_output(const std::string& sink);
  bool mute_room(bool mute);
  // The room's volume as the server holds it (linear, of its first channel).
  std::optional<double> room_volume();

 private:
  struct RoomStreams {
    std::optional<std::uint32_t> sink_input;
    std::optional<std::uint32_t> source_output;
    std::optional<double> volume;
  };
  RoomStreams find_room();  // with the loop locked

  std::uint32_t room_module_;
};

}  // namespace pemvira::bench
