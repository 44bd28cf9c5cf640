// The system-audio benchmarks' client of the sound server: one connection that plays signals into
// sinks, stand-ins for a call's far end or a person at a microphone, and records sources beside
// the capture device from the same moment, noting when each recording's frames were captured.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pemvira::bench {

// Every recording is made at this rate.
inline constexpr unsigned kRecordingRate = 48000;

// When each frame of a recording was captured, on this machine's clock: a least-squares line
// through the snapshots after the first two seconds (the stream's start is not yet steady). A
// source whose clock runs off the machine's delivers its frames a little faster or slower than
// its nominal rate, and the line's slope says by how much.
struct FrameClock {
  double at_zero = 0;                               // steady seconds of frame 0
  double seconds_per_frame = 1.0 / kRecordingRate;  // nominal until fitted
  double spread_ms = 0;  // how far the snapshots stray from the line, highest to lowest
  double when(double frame) const { return at_zero + frame * seconds_per_frame; }
  double frame_at(double seconds) const { return (seconds - at_zero) / seconds_per_frame; }
  double ppm() const { return (1.0 / (seconds_per_frame * kRecordingRate) - 1.0) * 1e6; }
};

// Whether the server may move a recording to another source (when its source goes, or on
// request), or keeps it on the source it was connected to.
enum class RecordingMoves { allowed, refused };

// How a signal is played: the stream's name and format, and how much of it the server holds
// ahead of the sink (more survives a busy machine, less starts sooner).
struct Playback {
  std::string stream_name;
  unsigned rate = kRecordingRate;
  unsigned channels = 1;
  pa_usec_t buffer_usec = 0;
};

class SoundServerClient {
 public:
  struct Recording {
    std::string source;
    unsigned channels = 1;
    pa_stream* stream = nullptr;
    std::vector<std::int16_t> samples;
    std::atomic<unsigned> overflows{0};
    // Per snapshot: frames come so far, and when the next one was captured (steady seconds, from
    // the stream's latency).
    std::vector<double> frames;
    std::vector<double> captured;
    FrameClock clock() const;
    // Channel `channel` as floats in [-1, 1].
    std::vector<float> channel(unsigned channel) const;
  };
  // The next sample to play, on a ±1 scale; the same in every channel.
  using SampleSource = std::function<float()>;
  struct Player {
    unsigned channels = 1;
    SampleSource next;
    pa_stream* stream = nullptr;
    std::atomic<unsigned> underflows{0};
  };

  // Connects as `client_name`.
  explicit SoundServerClient(const std::string& client_name);
  ~SoundServerClient();
  SoundServerClient(const SoundServerClient&) = delete;
  SoundServerClient& operator=(const SoundServerClient&) = delete;

  // Connects the recordings (source, channels) corked, then starts them together.
  void record(const std::vector<std::pair<std::string, unsigned>>& sources, RecordingMoves moves);
  // Plays what `next` gives into `sink` from now on, until the client stops; returns the
  // player's number.
  std::size_t play(const std::string& sink, const Playback& playback, SampleSource next);
  // Reads what is there and notes when each recording's next frame is captured.
  void snapshot();
  // Ends playing and recording; what was recorded stays, and no longer changes.
  void stop();

  std::deque<Recording>& recordings() { return recordings_; }
  std::deque<Player>& players() { return players_; }

 protected:
  // For requests of a client built on this one: the loop to lock around them and to signal from
  // their callbacks, and the connection.
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  // With the loop locked: waits until `operation` is done, then unrefs it (nothing for null).
  void wait(pa_operation* operation);

 private:
  static void on_write(pa_stream* stream, size_t bytes, void* userdata);
  static void on_read(pa_stream* stream, size_t bytes, void* userdata);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::deque<Player> players_;
  std::deque<Recording> recordings_;
};

}  // namespace pemvira::bench
