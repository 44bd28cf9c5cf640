// The voice-channel benchmark's one client of the sound server: it plays the two talkers' speech
// into their sinks, records the capture device and the raw sources beside it from the same
// moment, and changes the room mid-meeting (default output and input, where the room's loopback
// listens and speaks).
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace pemvira::bench {

inline constexpr unsigned kVoiceRate = 48000;

// When each frame of a recording was captured, on this machine's clock: a least-squares line
// through the snapshots after the first two seconds (the stream's start is not yet steady).
struct FrameClock {
  double at_zero = 0;                           // steady seconds of frame 0
  double seconds_per_frame = 1.0 / kVoiceRate;  // nominal until fitted
  double spread_ms = 0;  // how far the snapshots stray from the line, highest to lowest
  double when(double frame) const { return at_zero + frame * seconds_per_frame; }
  double frame_at(double seconds) const { return (seconds - at_zero) / seconds_per_frame; }
};

class VoiceSession {
 public:
  struct Recording {
    std::string source;
    unsigned channels = 1;
    pa_stream* stream = nullptr;
    std::vector<std::int16_t> samples;
    std::atomic<unsigned> overflows{0};
    // Per snapshot: frames come so far, and when the next one was captured (steady seconds).
    std::vector<double> frames;
    std::vector<double> captured;
    FrameClock clock() const;
    // Channel `channel` as floats in [-1, 1].
    std::vector<float> channel(unsigned channel) const;
  };
  struct Player {
    const std::vector<float>* signal = nullptr;  // mono at kVoiceRate, then silence
    std::size_t position = 0;
    pa_stream* stream = nullptr;
    std::atomic<unsigned> underflows{0};
  };

  // `room_module`: the loopback module that stands for the room. Its streams are found by it
  // (PulseAudio renames them as they move).
  explicit VoiceSession(std::uint32_t room_module);
  ~VoiceSession();
  VoiceSession(const VoiceSession&) = delete;
  VoiceSession& operator=(const VoiceSession&) = delete;

  // Connects the recordings corked, then starts them together.
  void record(const std::vector<std::pair<std::string, unsigned>>& sources);
  // Plays `signal` into `sink` from now on; returns the player's number.
  std::size_t play(const std::string& sink, const std::vector<float>& signal);
  // Reads what is there and notes when each recording's next frame is captured.
  void snapshot();
  // Ends playing and recording; what was recorded stays.
  void stop();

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

  std::deque<Recording>& recordings() { return recordings_; }
  std::deque<Player>& players() { return players_; }

 private:
  struct RoomStreams {
    std::optional<std::uint32_t> sink_input;
    std::optional<std::uint32_t> source_output;
    std::optional<double> volume;
  };
  RoomStreams find_room();             // with the loop locked
  void wait(pa_operation* operation);  // with the loop locked; unrefs it

  static void on_write(pa_stream* stream, size_t bytes, void* userdata);
  static void on_read(pa_stream* stream, size_t bytes, void* userdata);

  std::uint32_t room_module_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::deque<Player> players_;
  std::deque<Recording> recordings_;
};

}  // namespace pemvira::bench
