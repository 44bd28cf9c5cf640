// The echo canceller in the device's chain on Linux. The microphone's mono stage and the tap are
// recorded by streams of the application's own, paired and cleaned in 10 ms blocks
// (voice/voice_frames.hpp) and played into a null sink of their own, the voice sink, whose monitor
// the device presents:
//
//   microphone stage ─┬─ this stage (channel 1 cleaned, channel 2 as it came) ─ voice sink ─ device
//   tap ──────────────┤
//                     └─ the mix, through its loopbacks: the device's road without the stage
//
// The stage records the two sources themselves rather than the mix: each loopback into the mix
// keeps its own delay by stretching what it carries, so on PulseAudio the echo's delay against
// the reference wanders by milliseconds, which no linear canceller follows. What the stage plays
// runs at the microphone's pace: when the microphone's clock is not the voice sink's, the
// device's delay creeps by that difference (tens of parts per million, a few milliseconds a
// minute). Steering the playing rate against it drained the voice sink on PulseAudio, where the
// stream's latency readings wander by more than the creep, and each time it ran dry both channels
// lost 10 to 20 ms.
//
// Never worse than the raw microphone. A stage that fails to start is not built into the device
// (the caller builds the device over the mix, as without a canceller). One that breaks later (a
// stream the server ended, a connection lost) or stalls (no block through for half a second)
// hands the device back to the mix: its stream moves to the mix's monitor, on a connection of
// its own. One whose canceller cannot keep up passes channel 1 raw. Each of these writes one line
// to the capture log, and the meeting goes on. A recording of the microphone or of the tap that
// ends (the device replaced that side, or the server dropped the stream) leaves that side silent
// while the stage opens it again, as soon as its source is there.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/pulse/server_connection.hpp"
#include "system_audio/voice/voice_frames.hpp"

struct pa_mainloop_api;
struct pa_stream;
struct pa_time_event;
struct timeval;

namespace pemvira::audio::pulse {

// What the echo canceller of the live device is doing.
enum class VoiceStageState {
  none,        // no live device, or one without a microphone
  off,         // turned off: channel 1 is the microphone as it came
  cancelling,  // channel 1 is the microphone without the echo of channel 2
  raw,         // it failed, stalled or fell behind: channel 1 is the raw microphone again
};

struct VoiceStagePlan {
  std::string application_name;
  std::string microphone;  // the microphone's mono stage: channel 1 in
  std::string reference;   // the tap: channel 2 in
  std::string voice_sink;  // the two channels out
  std::string device;      // the device's UID, handed back to the mix if the stage breaks
  unsigned rate = 48000;   // of the stage's streams: the tap's
  // Runs on the stage's audio thread before each piece of audio (tests hold it there to stall
  // the stage).
  std::function<void()> before_audio;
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
  explicit VoiceStage(VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller);
  std::expected<void, std::string> open(Deadline deadline);
  void close();
  // The audio thread's work, with the loop's lock held.
  void on_audio();
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  // The loop's own timer, twice a second: opens lost recordings again.
  static void on_tick(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv,
                      void* self);
  void tick();
  bool open_recording(int side);
  void set_present(int side, bool present);
  // Any thread: the stage is broken; the watchdog hands the device back to the mix.
  void broke(std::string reason);
  void watch();
  void hand_device_back(const std::string& reason);

  VoiceStagePlan plan_;
  voice::VoiceFrames frames_;
  std::vector<float> out_;
  std::atomic<VoiceStageState> state_{VoiceStageState::cancelling};
  std::atomic<bool> reset_requested_{false};
  std::atomic<bool> reopen_requested_[2] = {false, false};  // by side
  std::atomic<std::uint64_t> pieces_{0};  // pieces of audio through, for the watchdog
  std::atomic<std::uint64_t> microphone_pieces_{0};
  // The microphone's side counts (its stream is ready): the watchdog expects it to deliver.
  std::atomic<bool> microphone_expected_{false};
  bool realtime_tried_ = false;
  bool fell_behind_told_ = false;

  struct Loop;
  std::unique_ptr<Loop> loop_;

  std::mutex mutex_;  // guards the members below
  std::condition_variable wake_;
  bool stopping_ = false;
  bool broken_ = false;
  std::string broken_reason_;
  bool fell_behind_ = false;
  std::thread watchdog_;
};

}  // namespace pemvira::audio::pulse
