// The echo canceller on channel 1, in a simulated room: what the speakers play comes back into
// the microphone 40 ms later, as in a meeting on laptop speakers.
#include <pulse/pulseaudio.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

#include "capture_fixture.hpp"

namespace pemvira::testing {
namespace {

using audio::pulse::PulseOptions;
using audio::pulse::VoiceStageState;

// Set apart from the talkers' levels, which are the same on both channels when nothing is done:
// far below that is cancelled, close to it is the microphone as it came.
constexpr double kCancelledDb = -10;
constexpr double kRawWithinDb = 2;

class VoiceChannelTest : public PulseCaptureTest {
 protected:
  void SetUp() override {
    PulseCaptureTest::SetUp();
    ASSERT_TRUE(server_->keep_in_time("speakers"));
    ASSERT_TRUE(server_->keep_in_time("micfeed"));
    // A room's echo path holds still; PulseAudio's loopback, left to steer its own delay, would
    // wander by a millisecond every few seconds.
    server_->pactl({"load-module", "module-loopback", "source=speakers.monitor", "sink=micfeed",
                    "latency_msec=40", "adjust_time=0", "source_dont_move=true",
                    "sink_dont_move=true"});
    far_end_ = server_->folder() / "far.raw";
    local_ = server_->folder() / "local.raw";
    write_talker_file(far_end_, kRate, 2, 1, 30);
    write_talker_file(local_, kRate, 1, 2, 30);
  }

  void TearDown() override {
    stalled_ = false;  // a stage held in its audio thread lets go before it is closed
    PulseCaptureTest::TearDown();
  }

  // Options whose stage waits in its audio thread while `stalled_` is set, as a thread starved on
  // a busy machine does.
  PulseOptions holding_the_stage() {
    PulseOptions options;
    options.before_voice_audio = [this] {
      while (stalled_) {
        std::this_thread::sleep_for(5ms);
      }
    };
    return options;
  }

  void use_options(PulseOptions options) {
    system_.reset();
    system_ = std::make_unique<PulseAudioSystem>(std::move(options));
  }

  struct Levels {
    double channel1;    // dBFS
    double channel2;    // dBFS
    double microphone;  // dBFS, the microphone itself, recorded at the same time
  };

  // Plays and records the device and the microphone together for `seconds`; levels from
  // `from_seconds` on.
  Levels measure(const std::vector<Player>& players, double seconds, double from_seconds) {
    std::vector<ChildProcess> playing;
    for (const Player& player : players) {
      playing.push_back(ChildProcess::start({"pacat", "--playback", "-d", player.sink, "--raw",
                                             "--format=s16le", "--rate=" + std::to_string(kRate),
                                             "--channels=" + std::to_string(player.channels),
                                             "--latency-msec=20", player.file.string()}));
    }
    const auto device = server_->folder() / "device.raw";
    const auto microphone = server_->folder() / "microphone.raw";
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    const auto parec = [&](const std::string& source, unsigned channels,
                           const std::filesystem::path& out) {
      return "parec -d " + source + " --raw --format=s16le --rate=" + std::to_string(kRate) +
             " --channels=" + std::to_string(channels) +
             " --latency-msec=20 2>/dev/null | head -c " + std::to_string(frames * 2 * channels) +
             " > " + out.string();
    };
    const CommandResult recorded =
        run_command({"timeout", "60", "sh", "-c",
                     parec(kUid, 2, device) + " & " + parec("fakemic", 1, microphone) + "; wait"});
    EXPECT_EQ(recorded.exit_status, 0);
    playing.clear();
    const auto channels = read_raw_channels(device, 2);
    const auto mic = read_raw_channels(microphone, 1);
    Levels levels{power_dbfs(channels[0], kRate, from_seconds),
                  power_dbfs(channels[1], kRate, from_seconds),
                  power_dbfs(mic[0], kRate, from_seconds)};
    std::cout << "channel 1 " << levels.channel1 << " dBFS, channel 2 " << levels.channel2
              << " dBFS, microphone " << levels.microphone << " dBFS\n";
    return levels;
  }

  Player far_end() const { return {"speakers", far_end_, 2}; }
  Player local() const { return {"micfeed", local_, 1}; }

  // Ends the stage's connection to the server, as a server that drops a client does (pactl has
  // no such command). The stage's client is the one that records the microphone's stage.
  void kill_stage_connection() {
    std::istringstream outputs(server_->pactl({"list", "source-outputs"}));
    std::string line;
    std::optional<std::uint32_t> client;
    std::optional<std::uint32_t> stage;
    while (std::getline(outputs, line)) {
      const auto at = line.find("Client: ");
      if (line.starts_with("Source Output #")) {
        client.reset();
      } else if (at != std::string::npos && line.find_first_not_of(" \t") == at) {
        const std::string number = line.substr(at + 8);
        client = number.empty() || number[0] < '0' || number[0] > '9'
                     ? std::nullopt
                     : std::optional(static_cast<std::uint32_t>(std::stoul(number)));
      } else if (line.find("media.name = \"PEMVIRA capture: echo canceller (microphone)\"") !=
                 std::string::npos) {
        stage = client;
      }
    }
    ASSERT_TRUE(stage) << "the stage's recording is not there";
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "voice channel test");
    ASSERT_GE(pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr), 0);
    while (pa_context_get_state(context) != PA_CONTEXT_READY &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      pa_mainloop_iterate(loop, 1, nullptr);
    }
    pa_operation* kill = pa_context_kill_client(context, *stage, nullptr, nullptr);
    ASSERT_NE(kill, nullptr);
    while (pa_operation_get_state(kill) == PA_OPERATION_RUNNING) {
      pa_mainloop_iterate(loop, 1, nullptr);
    }
    pa_operation_unref(kill);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
  }

  // Records the device for `seconds` while the far end plays a steady tone, running `during` once
  // a second of it is in; the longest stretch in which channel 2 went silent, in ms.
  template <typename During>
  double longest_far_end_gap_ms(double seconds, During during) {
    const auto recording = server_->folder() / "gaps.raw";
    ChildProcess player =
        ChildProcess::start({"pacat", "--playback", "-d", "speakers", "--raw", "--format=s16le",
                             "--rate=" + std::to_string(kRate), "--channels=2", "--latency-msec=20",
                             speakers_tone_.string()});
    const auto bytes = static_cast<std::size_t>(seconds * kRate) * 4;
    ChildProcess recorder = ChildProcess::start(
        {"sh", "-c",
         "parec -d " + std::string(kUid) + " --raw --format=s16le --rate=" + std::to_string(kRate) +
             " --channels=2 --latency-msec=20 2>/dev/null | head -c " + std::to_string(bytes) +
             " > " + recording.string()});
    const auto recorded = [&] {
      std::error_code error;
      const auto size = std::filesystem::file_size(recording, error);
      return error ? 0 : static_cast<std::size_t>(size);
    };
    EXPECT_TRUE(eventually([&] { return recorded() >= kRate * 4; }));
    during();
    EXPECT_TRUE(eventually([&] { return recorded() >= bytes; }, 60s));
    recorder.stop();
    player.stop();
    const auto channels = read_raw_channels(recording, 2);
    // In 10 ms windows, from half a second on: the tone reads about −12 dBFS there.
    double longest = 0;
    double gap = 0;
    for (std::size_t at = kRate / 2; at + kRate / 100 <= channels[1].size(); at += kRate / 100) {
      double power = 0;
      for (std::size_t k = at; k < at + kRate / 100; ++k) {
        power += channels[1][k] * channels[1][k];
      }
      const bool silent = power / (kRate / 100.0) < 1e-4;  // −40 dBFS
      gap = silent ? gap + 10 : 0;
      longest = std::max(longest, gap);
    }
    return longest;
  }

  // The stage said it handed the device back to the mix.
  bool handed_back() {
    return eventually([&] {
      const std::string log = read_file(capture_log_path(*server_));
      return system_->voice_stage_state() == VoiceStageState::raw &&
             log.find("echo canceller stopped") != std::string::npos;
    });
  }

  std::filesystem::path far_end_, local_;
  std::atomic<bool> stalled_{false};
};

TEST_F(VoiceChannelTest, TheFarEndIsTakenOutOfChannelOneAndTheLocalVoicePasses) {
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(system_->voice_stage_state(), VoiceStageState::cancelling);

  // The canceller learns the room within the first seconds.
  const Levels far_alone = measure({far_end()}, 16, 4);
  EXPECT_LT(far_alone.channel1 - far_alone.microphone, kCancelledDb) << "far end alone";
  EXPECT_GT(far_alone.channel2, -40) << "the far end itself is on channel 2";

  const Levels local_alone = measure({local()}, 4, 1);
  EXPECT_NEAR(local_alone.channel1, local_alone.microphone, kRawWithinDb) << "local voice alone";
}

TEST_F(VoiceChannelTest, TurnedOffChannelOneIsTheMicrophone) {
  const auto settings = server_->folder() / "home" / ".config" / "jp.pemvira.desktop";
  std::filesystem::create_directories(settings);
  std::ofstream(settings / "settings.ini") << "[Audio]\nEchoCancellation=false\n";
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(system_->voice_stage_state(), VoiceStageState::off);
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone - 1) << "no voice sink";

  const Levels far_alone = measure({far_end()}, 12, 3);
  EXPECT_NEAR(far_alone.channel1, far_alone.microphone, kRawWithinDb);
  EXPECT_NE(read_file(capture_log_path(*server_)).find("echo canceller off"), std::string::npos);
}

TEST_F(VoiceChannelTest, AStageThatBreaksOrStallsHandsChannelOneBackToTheRawMicrophone) {
  enum class Fault { connection_ended, audio_thread_stuck };
  for (const Fault fault : {Fault::connection_ended, Fault::audio_thread_stuck}) {
    SCOPED_TRACE(fault == Fault::connection_ended ? "connection ended" : "audio thread stuck");
    use_options(holding_the_stage());
    auto capture = start();
    ASSERT_TRUE(capture);
    ASSERT_EQ(system_->voice_stage_state(), VoiceStageState::cancelling);
    (void)measure({far_end()}, 1, 0);  // the stage under way

    if (fault == Fault::connection_ended) {
      kill_stage_connection();
    } else {
      stalled_ = true;
    }
    ASSERT_TRUE(handed_back()) << read_file(capture_log_path(*server_));
    EXPECT_EQ(read_file(capture_log_path(*server_)).find("could not be handed back"),
              std::string::npos);
    // Never silence: the microphone as it came, the far end on channel 2.
    const Levels after = measure({far_end(), local()}, 4, 1);
    EXPECT_NEAR(after.channel1, after.microphone, kRawWithinDb);
    EXPECT_GT(after.channel2, -40);

    stalled_ = false;
    if (fault == Fault::audio_thread_stuck) {
      // Its audio flows again: the device is the stage's once more, and the far end goes.
      ASSERT_TRUE(eventually([&] {
        return system_->voice_stage_state() == VoiceStageState::cancelling &&
               read_file(capture_log_path(*server_)).find("echo canceller back") !=
                   std::string::npos;
      })) << read_file(capture_log_path(*server_));
      // It learns the room afresh (the two sides lost different stretches while it was held):
      // how well varies from run to run, 3 to 33 dB, but never worse than the raw microphone.
      const Levels back = measure({far_end()}, 14, 6);
      EXPECT_LT(back.channel1, back.microphone + kRawWithinDb);
      EXPECT_GT(back.channel2, -40);
    }
    capture = std::unexpected(audio::CaptureError{});
    EXPECT_TRUE(our_modules().empty());
  }
}

TEST_F(VoiceChannelTest, AHandBackThatFailsIsTriedAgainUntilItHolds) {
  std::atomic<int> moves{0};
  PulseOptions options;
  options.before_voice_move = [&moves] { return ++moves > 1; };
  use_options(std::move(options));
  auto capture = start();
  ASSERT_TRUE(capture);
  (void)measure({far_end()}, 1, 0);
  kill_stage_connection();
  ASSERT_TRUE(eventually([&] {
    const std::string log = read_file(capture_log_path(*server_));
    return system_->voice_stage_state() == VoiceStageState::raw &&
           log.find("trying again") != std::string::npos &&
           log.find("the device is on the mix again") != std::string::npos;
  })) << read_file(capture_log_path(*server_));
  EXPECT_GE(moves.load(), 2);
  const Levels after = measure({far_end(), local()}, 4, 1);
  EXPECT_NEAR(after.channel1, after.microphone, kRawWithinDb);
  EXPECT_GT(after.channel2, -40);
}

TEST_F(VoiceChannelTest, AStageHeldUpForASecondCostsDelayNotAudio) {
  if (server_->kind() != ServerKind::pulseaudio) {
    GTEST_SKIP() << "PipeWire's voice sink plays on the graph's clock: a held-up stage is a hole";
  }
  use_options(holding_the_stage());
  auto capture = start();
  ASSERT_TRUE(capture);
  const double gap = longest_far_end_gap_ms(6, [this] {
    stalled_ = true;
    const auto until = std::chrono::steady_clock::now() + 1s;
    (void)eventually([&] { return std::chrono::steady_clock::now() >= until; });
    stalled_ = false;
  });
  // Through a sink the whole second would be a hole (and the stage handed back after half of
  // it). Left: now and then 40 to 170 ms of exact silence on channel 2 as the stage resumes, in
  // about one run of ten, with nothing of it padded, dropped or short in the stage's own counts.
  EXPECT_LT(gap, 250) << read_file(capture_log_path(*server_));
  EXPECT_EQ(system_->voice_stage_state(), VoiceStageState::cancelling);
  EXPECT_EQ(read_file(capture_log_path(*server_)).find("echo canceller stopped"),
            std::string::npos);
}

// A microphone on a clock of its own: a pipe source that PulseAudio reads as it comes, fed at the
// microphone's pace by a thread that plays the room. What it writes is the far end as the
// speakers play it, 90 ms late and 6 dB down, sampled on the microphone's clock: the echo then
// slides against its reference by 48 samples a second, unless the stage follows the clock.
// The delay is counted from the moment the player starts, which the speakers' first sound
// follows by 20 to 60 ms, and the slide until the rate is found moves it by up to 17 ms: 90 ms
// keeps the echo behind its reference and within the canceller's 100 ms.
class MicrophoneOnItsOwnClockTest : public VoiceChannelTest,
                                    public ::testing::WithParamInterface<double> {};

// One meeting per clock (each over 40 s), so that each test stays within the suite's bound on a
// busy machine.
TEST_P(MicrophoneOnItsOwnClockTest, IsFollowedAndItsEchoStaysCancelled) {
  if (server_->kind() != ServerKind::pulseaudio) {
    GTEST_SKIP() << "PipeWire's pipe source plays on the graph's clock, not on its writer's";
  }
  const auto far = server_->folder() / "far-long.raw";
  write_talker_file(far, kRate, 2, 3, 60);
  const std::vector<float> far_samples = read_raw_channels(far, 2)[0];
  constexpr double kRoomDelaySeconds = 0.090;
  const double ppm = GetParam();
  const auto fifo = server_->folder() / ("driftmic" + std::to_string(ppm > 0) + ".fifo");
  const std::string name = ppm > 0 ? "fastmic" : "slowmic";
  server_->pactl({"load-module", "module-pipe-source", "source_name=" + name,
                  "file=" + fifo.string(), "format=s16le", "rate=48000", "channels=1"});
  ASSERT_TRUE(eventually([&] { return source(name).has_value(); }));
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::atomic<std::int64_t> far_started_ns{0};  // steady clock, once the speakers play
  std::atomic<bool> room_stops{false};
  // A plain thread: the clang build's libc++ has no std::jthread.
  std::thread room([&, fd] {
    const double rate = kRate * (1 + ppm * 1e-6);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::int16_t> piece(480);
    for (std::int64_t made = 0; !room_stops; made += 480) {
      std::this_thread::sleep_until(
          start + std::chrono::nanoseconds(static_cast<std::int64_t>(made * 1e9 / rate)));
      const std::int64_t far_at = far_started_ns.load();
      for (std::size_t k = 0; k < piece.size(); ++k) {
        double value = 0;
        if (far_at != 0) {
          const double at =
              static_cast<double>((start - std::chrono::steady_clock::time_point{}).count() -
                                  far_at) /
                  1e9 +
              static_cast<double>(made + static_cast<std::int64_t>(k)) / rate - kRoomDelaySeconds;
          const double x = at * kRate;
          const auto i = static_cast<std::int64_t>(std::floor(x));
          if (i >= 0 && static_cast<std::size_t>(i) + 1 < far_samples.size()) {
            const double f = x - static_cast<double>(i);
            value = 0.5 * ((1 - f) * far_samples[static_cast<std::size_t>(i)] +
                           f * far_samples[static_cast<std::size_t>(i) + 1]);
          }
        }
        piece[k] = static_cast<std::int16_t>(std::lround(value * 32767));
      }
      (void)!::write(fd, piece.data(), piece.size() * sizeof(std::int16_t));
    }
  });
  // Stopped and joined after the recording, or however the test leaves this scope (a failed
  // assertion returns early); always before the pipe source goes, whose FIFO would then have no
  // reader (a write would end the test with SIGPIPE).
  struct RoomEnds {
    std::atomic<bool>& stops;
    std::thread& thread;
    int fd;
    void stop() {
      stops = true;
      if (thread.joinable()) {
        thread.join();
      }
      if (fd >= 0) {
        ::close(fd);
        fd = -1;
      }
    }
    ~RoomEnds() { stop(); }
  } room_ends{room_stops, room, fd};
  set_default_source(name);
  auto capture = start();
  ASSERT_TRUE(capture);
  ASSERT_EQ(system_->voice_stage_state(), VoiceStageState::cancelling);

  const auto recording = server_->folder() / "drift.raw";
  constexpr double kSeconds = 45;
  const auto bytes = static_cast<std::size_t>(kSeconds * kRate) * 4;
  ChildProcess player = ChildProcess::start({"pacat", "--playback", "-d", "speakers", "--raw",
                                             "--format=s16le", "--rate=" + std::to_string(kRate),
                                             "--channels=2", "--latency-msec=20", far.string()});
  far_started_ns =
      (std::chrono::steady_clock::now() - std::chrono::steady_clock::time_point{}).count();
  const CommandResult recorded = run_command(
      {"timeout", "90", "sh", "-c",
       "parec -d " + std::string(kUid) + " --raw --format=s16le --rate=" + std::to_string(kRate) +
           " --channels=2 --latency-msec=20 2>/dev/null | head -c " + std::to_string(bytes) +
           " > " + recording.string()});
  EXPECT_EQ(recorded.exit_status, 0);
  player.stop();
  room_ends.stop();
  const auto channels = read_raw_channels(recording, 2);
  // The rate is found within about 17 s of the start and the canceller learns the still echo
  // path again: the last 15 s tell. Channel 2 is the far end, the echo 6 dB below it.
  const double channel1 = power_dbfs(channels[0], kRate, 30);
  const double channel2 = power_dbfs(channels[1], kRate, 30);
  std::cout << "channel 1 " << channel1 << " dBFS, channel 2 " << channel2 << " dBFS\n";
  EXPECT_GT(channel2, -40) << "the far end is on channel 2";
  EXPECT_LT(channel1 - (channel2 - 6), kCancelledDb) << read_file(capture_log_path(*server_));
  EXPECT_EQ(read_file(capture_log_path(*server_)).find("echo canceller stopped"),
            std::string::npos);
  capture = std::unexpected(audio::CaptureError{});
  set_default_source("fakemic");
  server_->pactl({"unload-module", "module-pipe-source"});
}

INSTANTIATE_TEST_SUITE_P(Clocks, MicrophoneOnItsOwnClockTest, ::testing::Values(1000.0, -1000.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           return info.param > 0 ? std::string("Fast1000ppm")
                                                 : std::string("Slow1000ppm");
                         });

}  // namespace
}  // namespace pemvira::testing
