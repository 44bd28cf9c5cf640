// The echo canceller in the device's chain on Linux. The two channels the mix carries
// (microphone, system output) are recorded by a real-time stream of the application's own,
// cleaned in 10 ms blocks (voice/voice_frames.hpp) and played into a second null sink, the voice
// sink, whose monitor the device presents:
//
//   microphone ─┐                                      ┌─ voice sink ─ device (what the page opens)
//               ├─ mix ─ this stage (channel 1 cleaned)┤
//   system out ─┘                                      └─ (channel 2 as it came)
//
// Never worse than the raw microphone. A stage that fails to start is not built into the device
// (the caller builds the device over the mix, as without a canceller). One that breaks later (a
// stream the server ended, a connection lost) or stalls (no block through for half a second)
// hands the device back to the mix: its stream moves to the mix's monitor, on a connection of
// its own. One whose canceller cannot keep up passes channel 1 raw. Each of these writes one line
// to the capture log, and the meeting goes on.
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

struct pa_stream;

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
  std::string mix_monitor;  // the two channels in
  std::string voice_sink;   // the two channels out
  std::string device;       // the device's source, handed back to the mix if the stage breaks
  unsigned rate = 48000;    // the mix's rate, and the voice sink's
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
  VoiceStageState state() const { return state_.load(); }

 private:
  explicit VoiceStage(VoiceStagePlan plan, std::unique_ptr<voice::EchoCanceller> canceller);
  std::expected<void, std::string> open(Deadline deadline);
  void close();
  // The audio thread's work, with the loop's lock held.
  void on_audio();
  static void on_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  // Any thread: the stage is broken; the watchdog hands the device back to the mix.
  void broke(std::string reason);
  void watch();
  void hand_device_back(const std::string& reason);

  VoiceStagePlan plan_;
  voice::VoiceFrames frames_;
  std::vector<float> out_;
  std::atomic<VoiceStageState> state_{VoiceStageState::cancelling};
  std::atomic<bool> reset_requested_{false};
  std::atomic<std::uint64_t> pieces_{0};  // pieces of audio through, for the watchdog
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
