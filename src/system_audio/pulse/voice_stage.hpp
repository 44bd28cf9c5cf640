// The echo canceller in the device's chain on Linux. The microphone's mono stage and the tap are
// recorded by streams of the application's own, paired and cleaned in 10 ms blocks
// (voice/voice_frames.hpp), and the two channels reach the device through the voice source:
//
//   microphone stage ─┬─ this stage (channel 1 cleaned, channel 2 the output) ─ voice ─ device
//   tap ──────────────┤
//                     └─ the mix, through its loopbacks: the device's road without the stage
//
// The stage records the two sources themselves rather than the mix: each loopback into the mix
// keeps its own delay by stretching what it carries, so on PulseAudio the echo's delay against
// the reference wanders by milliseconds, which no linear canceller follows. The microphone's clock
// is the meeting's: the tap is brought onto it (voice/drift_steering.hpp), and what the stage
// makes goes on at the microphone's pace. On PulseAudio it goes into a FIFO that the voice source
// reads with no clock of its own (voice_pipe.hpp), so the device runs at that pace too, and a
// stage held up by a busy machine makes the device late rather than silent. On PipeWire, whose
// graph runs every node, the microphone included, on one clock, it is played into a null sink
// whose monitor the device records.
//
// Never worse than the raw microphone. A stage that fails to start is not built into the device
// (the caller builds the device over the mix, as without a canceller). One that breaks later (a
// stream the server ended, a connection lost) or stalls (no block through for longer than the
// server's streams hold audio) hands the device back to the mix: its stream moves to the mix's
// monitor, on a connection of its own, tried again until that holds. A stage that stalled, or
// whose stream into the voice sink the server ended, comes back once its audio flows again. One
// whose canceller cannot keep up passes channel 1 raw. Each of these writes one line to the
// capture log, and the meeting goes on. A recording of the microphone or of the tap that ends (the
// device replaced that side, or the server dropped the stream) leaves that side silent while the
// stage opens it again, as soon as its source is there.
//
// The audio thread allocates nothing and takes no lock of ours: its queues are sized when the
// stage starts, and what it runs into it leaves in atomics for the watchdog to act on and write.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/pulse/device_streams.hpp"
#include "system_audio/pulse/server_connection.hpp"
#include "system_audio/pulse/voice_pipe.hpp"
#include "system_audio/voice/voice_frames.hpp"

struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace pemvira::audio::pulse {

// What the echo canceller of the live device is doing.
enum class VoiceStageState {
  none,          // no live device, or one without a microphone
  off,           // turned off: channel 1 is the microphone as it came
  cancelling,    // channel 1 is the microphone without the echo of channel 2
  raw,           // it failed, stalled or fell behind: channel 1 is the raw microphone again
  handing_back,  // it failed and the device is not yet back on the mix: it may be silent
};

struct VoiceStagePlan {
  std::string application_name;
  std::string microphone;                 // the microphone's mono stage: channel 1 in
  std::string reference;                  // the tap: channel 2 in
  std::string voice_sink;                 // the two channels out, played into this sink...
  std::optional<std::string> voice_pipe;  // ...or written into this FIFO
  std::string mix_monitor;                // the device's road without the stage
  std::string device;     // the device's source, handed back to the mix if the stage breaks
  unsigned rate = 48000;  // of the stage's streams: the tap's
  // Runs on the stage's audio thread before each piece of audio (tests hold it there to stall
  // the stage).
  std::function<void()> before_audio;
  // Runs before each move of the device's stream; false makes that move fail (tests).
  std::function<bool()> before_move;
};

class VoiceStage {
 public:
  // Connects, opens both streams and waits until audio has gone through, by `deadline`. The
  // reason (English, for the log) when it could not.
  static std::expected<std::unique_ptr<VoiceStage>, std::string> start(
      VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller, Deadline deadline);
  // Closes the streams and the connection; the device's stream stays where it is.
  ~VoiceStage();
  VoiceStage(const VoiceStage&) = delete;
  VoiceStage& operator=(const VoiceStage&) = delete;

  // The output or the microphone changed: the canceller learns the new echo path afresh.
  void reset_canceller();
  // The device rebuilt a source the stage records: its recording opens again on the new one,
  // and the other side goes on as it was.
  enum class Side { microphone, reference };
  void source_replaced(Side side);
  VoiceStageState state() const { return state_.load(); }

 private:
  // What the loop thread ran into, for the watchdog to act on and describe.
  enum class Fault { none, connection_ended, playback_ended, playback_refused, pipe_closed };

  explicit VoiceStage(VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller);
  std::expected<void, std::string> open(Deadline deadline);
  bool open_playback();
  void close();
  // The audio thread's work, with the loop's lock held.
  void on_audio();
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  // The loop's own timer, twice a second: opens lost recordings and a lost playback again.
  static void on_tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* self);
  void tick();
  bool open_recording(int side);
  void set_present(int side, bool present);
  // Loop thread: records the first fault (an atomic store, nothing else).
  void fault(Fault fault, int error);
  std::string fault_text() const;
  void watch();
  // Hands the device to `road`, on a connection of its own: the stage's may be the one that
  // failed, or its thread the one that is stuck. Empty when done, else why not.
  std::string move_device_to(DeviceRoad road);
  // Whether channel 1 is still cancelled (the canceller has kept up so far).
  bool frames_cancelling() const;

  VoiceStagePlan plan_;
  voice::VoiceFrames frames_;
  std::vector<float> out_;
  std::optional<VoicePipeWriter> pipe_;
  std::atomic<VoiceStageState> state_{VoiceStageState::cancelling};
  std::atomic<bool> reset_requested_{false};
  std::atomic<bool> realign_requested_{false};
  std::atomic<bool> reopen_requested_[2] = {false, false};  // by side
  std::atomic<std::uint64_t> pieces_{0};  // pieces of audio through, for the watchdog
  std::atomic<Fault> fault_{Fault::none};
  std::atomic<int> fault_error_{0};
  std::atomic<bool> playback_lost_{false};  // its stream into the voice sink ended
  std::atomic<bool> fell_behind_{false};
  bool audio_thread_set_up_ = false;
  std::atomic<bool> fell_behind_told_{false};
  std::atomic<std::size_t> relearnt_{0};  // the canceller's own resets, for the watchdog's log

  struct Loop;
  std::unique_ptr<Loop> loop_;

  std::mutex mutex_;  // the watchdog's wait; guards stopping_
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace pemvira::audio::pulse
