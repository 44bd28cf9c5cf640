// The fixture of the audio suite: a private sound server (PEMVIRA_SOUND_SERVER picks which), the
// sound-server adapter on it, tone files, and what the tests read back: our modules and sources,
// recordings of the device and the level of each tone in them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "sound_server.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"
#include "tones.hpp"

namespace pemvira::testing {

using namespace std::chrono_literals;
using audio::SystemAudioCapture;
using audio::pulse::PulseAudioSystem;

constexpr char kUid[] = "jp.pemvira.desktop.meeting-capture";
constexpr char kTapUid[] = "jp.pemvira.desktop.meeting-capture.tap";
constexpr char kDeviceName[] = "PEMVIRA 会議録音";
constexpr unsigned kRate = 48000;
// A device with a microphone: tap, microphone stage, mix, two loopbacks, the voice sink the echo
// canceller plays into, and the device; its sources: device, tap, microphone stage and the
// monitors of the mix and of the voice sink.
constexpr std::size_t kModulesWithMicrophone = 7;
constexpr std::size_t kSourcesWithMicrophone = 5;
// Tones: the speakers play 440 Hz on the left and 660 Hz on the right; fakemic hears 1000 Hz,
// fakemic2 1500 Hz.
constexpr double kLeft = 440, kRight = 660, kMic = 1000, kMic2 = 1500;
// A tone that is there reads about −6…−12 dBFS; one that is not, below −90.
constexpr double kPresentDbfs = -20, kAbsentDbfs = -50;

struct Player {
  std::string sink;
  std::filesystem::path file;
  unsigned channels;
  unsigned rate = kRate;  // of the file and of the stream that plays it
};

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits for a condition the server reaches asynchronously (PipeWire publishes changes late). The
// limit only ends a wait for what never comes; a busy machine may take many seconds.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class PulseCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<SoundServer>(server_kind_from_environment());
    ASSERT_TRUE(server_->ready());
    system_ = std::make_unique<PulseAudioSystem>();
    speakers_tone_ = server_->folder() / "speakers.raw";
    mic_tone_ = server_->folder() / "mic.raw";
    mic2_tone_ = server_->folder() / "mic2.raw";
    write_tone_file(speakers_tone_, kRate, {kLeft, kRight}, 30);
    write_tone_file(mic_tone_, kRate, {kMic}, 30);
    write_tone_file(mic2_tone_, kRate, {kMic2}, 30);
  }

  void TearDown() override {
    system_.reset();
    server_.reset();
  }

  std::expected<SystemAudioCapture, audio::CaptureError> start() {
    auto capture = SystemAudioCapture::start(*system_);
    if (!capture) {
      ADD_FAILURE() << "start failed: " << capture.error().log_detail << " ("
                    << system_->last_failure() << ")";
    }
    return capture;
  }

  std::optional<SourceLine> source(const std::string& name) const {
    for (const SourceLine& line : server_->sources()) {
      if (line.name == name) {
        return line;
      }
    }
    return std::nullopt;
  }

  std::vector<std::string> our_source_names() const {
    std::vector<std::string> names;
    for (const SourceLine& line : server_->sources()) {
      if (line.name.starts_with(kUid)) {
        names.push_back(line.name);
      }
    }
    return names;
  }

  std::vector<ModuleLine> our_modules() const { return server_->modules_mentioning(kUid); }

  void set_default_source(const std::string& name) {
    server_->pactl({"set-default-source", name});
    ASSERT_TRUE(eventually([&] { return server_->default_source() == name; }))
        << "default source stays " << server_->default_source();
  }

  // Plays the tone files into their sinks and records the device meanwhile.
  std::vector<std::vector<float>> record(unsigned channels, const std::vector<Player>& players,
                                         double seconds = 2.5) {
    std::vector<ChildProcess> playing;
    for (const Player& player : players) {
      playing.push_back(ChildProcess::start(
          {"pacat", "--playback", "-d", player.sink, "--raw", "--format=s16le",
           "--rate=" + std::to_string(player.rate), "--channels=" + std::to_string(player.channels),
           "--latency-msec=20", player.file.string()}));
    }
    // A fixed amount of audio rather than a fixed time: parec starts delivering only after a
    // moment, and loses what it holds when it is stopped.
    const std::filesystem::path recording = server_->folder() / "recording.raw";
    const std::size_t bytes = static_cast<std::size_t>(seconds * kRate) * 2 * channels;
    const CommandResult recorded = run_command(
        {"timeout", "60", "sh", "-c",
         "parec -d " + std::string(kUid) + " --raw --format=s16le --rate=" + std::to_string(kRate) +
             " --channels=" + std::to_string(channels) +
             " --latency-msec=20 2>/dev/null | head -c " + std::to_string(bytes) + " > " +
             recording.string()});
    EXPECT_EQ(recorded.exit_status, 0) << "parec did not deliver " << seconds << " s";
    playing.clear();
    return read_raw_channels(recording, channels);
  }

  struct ToneCheck {
    unsigned channel;  // 0-based
    double frequency;
    bool present;
    const char* what;
  };

  static void expect_tones(const std::vector<std::vector<float>>& channels,
                           const std::vector<ToneCheck>& checks) {
    for (const ToneCheck& check : checks) {
      ASSERT_LT(check.channel, channels.size());
      ASSERT_GT(channels[check.channel].size(), kRate) << "recording too short";
      const double level = tone_level_dbfs(channels[check.channel], kRate, check.frequency);
      std::cout << "channel " << check.channel + 1 << " " << check.frequency << " Hz: " << level
                << " dBFS (" << check.what << ")\n";
      if (check.present) {
        EXPECT_GT(level, kPresentDbfs) << check.what;
      } else {
        EXPECT_LT(level, kAbsentDbfs) << check.what;
      }
    }
  }

  // A loopback just built or relinked takes a moment to settle, longer on a busy machine: records
  // short stretches until every tone in `present` is there, at most 10 s.
  bool settled(const std::vector<Player>& players, const std::vector<ToneCheck>& present) {
    const bool reached = eventually(
        [&] {
          const auto channels = record(2, players, 1.0);
          return std::ranges::all_of(present, [&](const ToneCheck& tone) {
            return tone_level_dbfs(channels[tone.channel], kRate, tone.frequency, 0.0) >
                   kPresentDbfs;
          });
        },
        10s);
    if (!reached) {
      describe_server();
    }
    return reached;
  }

  // What the server holds, for the log of a test that did not reach what it waited for.
  void describe_server() const {
    std::cout << "default sink: " << server_->pactl({"get-default-sink"})
              << "adapter waiting for the server: " << system_->waiting_for_server()
              << "\nadapter's last failure: " << system_->last_failure() << "\nsources:\n"
              << server_->pactl({"list", "short", "sources"}) << "source outputs:\n"
              << server_->pactl({"list", "short", "source-outputs"}) << "modules:\n";
    for (const ModuleLine& line : our_modules()) {
      std::cout << line.index << " " << line.name << " " << line.arguments << "\n";
    }
  }

  std::unique_ptr<SoundServer> server_;
  std::unique_ptr<PulseAudioSystem> system_;
  std::filesystem::path speakers_tone_, mic_tone_, mic2_tone_;
};

}  // namespace pemvira::testing
