// Meeting capture on Linux, end to end against a real sound server: SystemAudioCapture::start
// over the sound-server adapter builds the device, which pactl lists and parec records from.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <tuple>
#include <vector>

#include "capture_fixture.hpp"
#include "system_audio/capture_messages.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_status.hpp"
#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::testing {
namespace {

TEST_F(PulseCaptureTest, NothingConnectsBeforeTheFirstStart) {
  const auto our_clients = [&] {
    return server_->pactl({"list", "clients"}).find("application.name = \"PEMVIRA desktop\"") !=
           std::string::npos;
  };
  EXPECT_FALSE(our_clients());
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_TRUE(our_clients());
}

TEST_F(PulseCaptureTest, StartBuildsTwoChannelDeviceWithMicrophoneFirstAndSpeakersSecond) {
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->input_uid(), "fakemic");

  const auto device = source(kUid);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->description, kDeviceName);
  EXPECT_EQ(device->channels, 2);
  EXPECT_NE(read_file(capture_log_path(*server_))
                .find("capture ready: aggregate入力ch=[2] tap=Some(\"48000Hz 1ch\") "
                      "mic=Some(\"fakemic\")"),
            std::string::npos)
      << read_file(capture_log_path(*server_));

  const auto channels = record(2, {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}});
  expect_tones(channels, {
                             {0, kMic, true, "microphone on channel 1"},
                             {0, kLeft, false, "left speaker kept off channel 1"},
                             {0, kRight, false, "right speaker kept off channel 1"},
                             {1, kLeft, true, "left speaker on channel 2"},
                             {1, kRight, true, "right speaker on channel 2"},
                             {1, kMic, false, "microphone kept off channel 2"},
                         });
}

// A page records as soon as the device is there, in the middle of a meeting: the meeting reaches
// it from the first moments, not after the device has found its pace.
TEST_F(PulseCaptureTest, APageThatRecordsAtOnceHearsTheMeetingFromTheStart) {
  std::vector<ChildProcess> playing;
  for (const auto& [sink, file, channels] :
       {std::tuple{"speakers", speakers_tone_, 2}, std::tuple{"micfeed", mic_tone_, 1}}) {
    playing.push_back(ChildProcess::start({"pacat", "--playback", "-d", sink, "--raw",
                                           "--format=s16le", "--rate=" + std::to_string(kRate),
                                           "--channels=" + std::to_string(channels),
                                           "--latency-msec=20", file.string()}));
  }
  auto capture = start();
  ASSERT_TRUE(capture);
  constexpr double kSeconds = 2.0;
  const std::filesystem::path recording = server_->folder() / "at-once.raw";
  (void)run_command({"timeout", std::to_string(kSeconds), "sh", "-c",
                     "parec -d " + std::string(kUid) +
                         " --raw --format=s16le --rate=" + std::to_string(kRate) +
                         " --channels=2 --latency-msec=20 > " + recording.string()});
  const auto channels = read_raw_channels(recording, 2);
  const double delivered = static_cast<double>(channels[0].size()) / kRate;
  std::cout << delivered << " s of " << kSeconds << " s delivered\n";
  EXPECT_GT(delivered, kSeconds - 1.0) << "the device delivered late";
  if (channels[0].size() > kRate) {
    const auto first_second = [&](unsigned channel) {
      return std::vector<float>(channels[channel].begin(), channels[channel].begin() + kRate);
    };
    EXPECT_GT(tone_level_dbfs(first_second(0), kRate, kMic, 0.0), kPresentDbfs);
    EXPECT_GT(tone_level_dbfs(first_second(1), kRate, kLeft, 0.0), kPresentDbfs);
  }
}

TEST_F(PulseCaptureTest, StopRemovesEveryModule) {
  const std::size_t modules_before = server_->modules().size();
  auto capture = start();
  ASSERT_TRUE(capture);
  // Tap, microphone stage, mix, two loopbacks, device.
  EXPECT_EQ(our_modules().size(), kModulesWithMicrophone);

  capture = std::unexpected(audio::CaptureError{});  // the capture's destruction is the stop
  EXPECT_TRUE(our_modules().empty());
  EXPECT_TRUE(our_source_names().empty());
  EXPECT_EQ(server_->modules().size(), modules_before);
}

TEST_F(PulseCaptureTest, DeviceLeftByAKilledRunIsRemovedBeforeTheNextIsBuilt) {
  ChildProcess holder =
      ChildProcess::start({CAPTURE_HOLDER_PATH}, (server_->folder() / "holder.out").string());
  ASSERT_TRUE(eventually(
      [&] {
        return read_file(server_->folder() / "holder.out").find("ready") != std::string::npos;
      },
      30s))
      << read_file(server_->folder() / "holder.out");
  holder.kill_now();
  // The server owns the modules: all of them outlive the process that built them.
  ASSERT_EQ(our_modules().size(), kModulesWithMicrophone);

  // The new device takes the new default microphone, so what is left of the old one shows.
  set_default_source("fakemic2");
  auto capture = start();
  ASSERT_TRUE(capture);

  const auto modules = our_modules();
  EXPECT_EQ(modules.size(), kModulesWithMicrophone);
  bool new_microphone = false;
  for (const ModuleLine& module : modules) {
    EXPECT_FALSE(audio::pulse::has_argument(module.arguments, "master", "fakemic"))
        << "left over: " << module.arguments;
    new_microphone |= audio::pulse::has_argument(module.arguments, "master", "fakemic2");
  }
  EXPECT_TRUE(new_microphone);
  EXPECT_EQ(our_source_names().size(), kSourcesWithMicrophone);
  EXPECT_TRUE(source(kUid));

  capture = std::unexpected(audio::CaptureError{});
  EXPECT_TRUE(our_modules().empty());
}

// A default source changed while the device is live: microphone_follow_test.cpp.

TEST_F(PulseCaptureTest, AMicrophoneAtItsOwnRateIsResampledOntoChannelOneOfTheDevice) {
  set_default_source("fakemic44");
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->input_uid(), "fakemic44");
  const auto device = source(kUid);
  ASSERT_TRUE(device);
  EXPECT_NE(device->sample_specification.find("48000Hz"), std::string::npos)
      << device->sample_specification;

  // Both loopbacks aim at one delay, so that the channels start in step.
  std::vector<std::string> targets;
  for (const ModuleLine& module : our_modules()) {
    if (module.name != "module-loopback") {
      continue;
    }
    for (const auto& argument : audio::pulse::parse_module_arguments(module.arguments)) {
      if (argument.key == "latency_msec") {
        targets.push_back(argument.value);
      }
    }
  }
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0], targets[1]);

  const std::filesystem::path tone44 = server_->folder() / "mic44.raw";
  write_tone_file(tone44, 44100, {kMic}, 10);
  // The speakers' side is the one of StartBuildsTwoChannelDevice...: only the microphone's road
  // differs here.
  expect_tones(record(2, {{"micfeed44", tone44, 1, 44100}}),
               {
                   {0, kMic, true, "44.1 kHz microphone on channel 1"},
                   {1, kMic, false, "microphone kept off channel 2"},
               });
}

TEST_F(PulseCaptureTest, WithoutMicrophoneTheDeviceCarriesTheSpeakersAlone) {
  // With no real source, a sink's monitor is the default: no microphone.
  set_default_source("speakers.monitor");
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_FALSE(capture->input_uid());

  const auto device = source(kUid);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->channels, 1);
  EXPECT_EQ(our_modules().size(), 4u);  // tap, mix, one loopback, device
  EXPECT_NE(read_file(capture_log_path(*server_)).find("aggregate入力ch=[1]"), std::string::npos);
  expect_tones(record(1, {{"speakers", speakers_tone_, 2}, {"micfeed", mic_tone_, 1}}),
               {
                   {0, kLeft, true, "left speaker"},
                   {0, kRight, true, "right speaker"},
                   {0, kMic, false, "no microphone"},
               });

  // Meanwhile the server may make one of our own sources its default; none of them, and no
  // monitor, is a microphone, so the next start keeps this capture. A real one is a change.
  std::cout << "default source with the device built: " << server_->default_source() << "\n";
  EXPECT_FALSE(capture->input_changed());
  for (const std::string name : {kUid, kTapUid, "speakers.monitor"}) {
    set_default_source(name);
    EXPECT_FALSE(capture->input_changed()) << name;
  }
  set_default_source("fakemic");
  EXPECT_TRUE(capture->input_changed());
}

TEST_F(PulseCaptureTest, RepeatedStartsEachFindTheirDevice) {
  // PipeWire publishes a new source a moment after loading it, and reuses module numbers.
  for (int i = 0; i < 10; ++i) {
    auto capture = start();
    ASSERT_TRUE(capture) << "start " << i;
    EXPECT_EQ(our_modules().size(), kModulesWithMicrophone) << "start " << i;
    capture = std::unexpected(audio::CaptureError{});
    EXPECT_TRUE(our_modules().empty()) << "stop " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Whether audio flows: the adapter holds the microphone recording while it builds, and checks the
// device it built.

TEST_F(PulseCaptureTest, ARecordingCheckHearsASourceAndEndsItsRecording) {
  audio::pulse::ServerConnection server("pemvira test");
  const auto deadline = [] { return audio::pulse::Clock::now() + 10s; };
  const auto check_listed = [&] {
    return server_->pactl({"list", "source-outputs"}).find("PEMVIRA audio check") !=
           std::string::npos;
  };
  // A microphone with nothing playing into it still delivers blocks of silence.
  auto held = server.start_recording("fakemic", deadline());
  ASSERT_TRUE(held) << held.error().detail;
  EXPECT_TRUE(held->delivered);
  EXPECT_TRUE(eventually(check_listed));
  server.stop_recording(held->id);
  EXPECT_TRUE(eventually([&] { return !check_listed(); }));

  auto missing = server.source_delivers("no-such-source", deadline());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().fault, audio::pulse::Fault::refused) << missing.error().detail;
  // The connection serves the next request.
  auto delivered = server.source_delivers("fakemic", deadline());
  ASSERT_TRUE(delivered) << delivered.error().detail;
  EXPECT_TRUE(*delivered);
}

// PipeWire runs a node only once every node it takes audio from has run, so a microphone whose
// filter hangs (here a loopback client stopped with SIGSTOP) silences the whole device. The start
// says so, rather than handing the page a device that records nothing, and leaves nothing behind.
// PulseAudio mixes what each input has, and is not checked.
TEST_F(PulseCaptureTest, ADeviceThatDeliversNothingFailsToStartAndLeavesNothing) {
  if (server_->kind() != ServerKind::pipewire) {
    GTEST_SKIP() << "PulseAudio's device never waits for its microphone";
  }
  ChildProcess filter = ChildProcess::start(
      {"pw-loopback", "--channels=1", "-m", "[ MONO ]", "--capture=micfeed",
       "--capture-props=stream.capture.sink=true",
       "--playback-props=media.class=Audio/Source node.name=hungmic node.description=HungMic"});
  ASSERT_TRUE(eventually([&] { return source("hungmic").has_value(); }));
  set_default_source("hungmic");
  filter.signal_group(SIGSTOP);

  auto failed = SystemAudioCapture::start(*system_);
  filter.signal_group(SIGCONT);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().user_message,
            audio::user_message(audio::CaptureFailure::device_not_created,
                                audio::Platform::linux_desktop));
  EXPECT_NE(system_->last_failure().find("delivered no audio"), std::string::npos)
      << system_->last_failure();
  EXPECT_TRUE(our_modules().empty());
  EXPECT_TRUE(our_source_names().empty());
}

// ---------------------------------------------------------------------------------------------
// A server that is gone or does not answer.

enum class Outage { killed_after_use, frozen_after_use, frozen_before_first_use };

class UnansweringServerTest : public PulseCaptureTest,
                              public ::testing::WithParamInterface<Outage> {};

TEST_P(UnansweringServerTest, StartFailsWithTheLinuxTextAndLeavesNothing) {
  const Outage outage = GetParam();
  if (outage != Outage::frozen_before_first_use) {
    ASSERT_TRUE(start());  // connected, built and stopped once
  }
  if (outage == Outage::killed_after_use) {
    server_->kill();
  } else {
    server_->freeze();
  }

  const auto began = std::chrono::steady_clock::now();
  auto failed = SystemAudioCapture::start(*system_);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().user_message, audio::user_message(audio::CaptureFailure::tap_not_created,
                                                             audio::Platform::linux_desktop));
  std::cout << "failed in " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms: " << failed.error().log_detail << "\n";
  // Not a speed check: a silent server must not hold the caller (and the window) for long.
  EXPECT_LT(took, 6s);

  if (outage == Outage::killed_after_use) {
    server_->restart();
    ASSERT_TRUE(server_->ready());
  } else {
    server_->thaw();
  }
  // A server that did not answer is asked again in the background until it does.
  EXPECT_TRUE(eventually([&] { return !system_->waiting_for_server(); }, 30s));
  EXPECT_TRUE(our_modules().empty());
  // The same adapter connects again.
  auto capture = start();
  ASSERT_TRUE(capture);
  EXPECT_TRUE(source(kUid));
}

INSTANTIATE_TEST_SUITE_P(Outages, UnansweringServerTest,
                         ::testing::Values(Outage::killed_after_use, Outage::frozen_after_use,
                                           Outage::frozen_before_first_use),
                         [](const auto& info) {
                           switch (info.param) {
                             case Outage::killed_after_use:
                               return "KilledAfterUse";
                             case Outage::frozen_after_use:
                               return "FrozenAfterUse";
                             default:
                               return "FrozenBeforeFirstUse";
                           }
                         });

// ---------------------------------------------------------------------------------------------
// Device names: placed inside two levels of quotes, which the servers unescape differently, so a
// name that would need escaping is refused before anything is loaded.

TEST_F(PulseCaptureTest, DeviceNameIsPassedIntactOrRefusedWithNothingLoaded) {
  struct NameCase {
    std::string name;
    bool accepted;
  };
  const NameCase cases[] = {
      {"PEMVIRA 会議録音 (テスト) #1 = ok", true},
      {"PEMVIRA \"会議\"", false},
      {"PEMVIRA '会議'", false},
      {"PEMVIRA \\ 会議", false},
      {"PEMVIRA\n会議", false},
      {"PEMVIRA\t会議", false},
      {"PEMVIRA \xC3\x28", false},  // not UTF-8
      {"", false},
  };
  using namespace audio;
  AudioObjectID tap = kAudioObjectUnknown;
  ASSERT_EQ(system_->create_process_tap(TapDescription{{}, kDeviceName, false, CATapUnmuted}, &tap),
            kAudioHardwareNoError);
  const StringProperty tap_uid = system_->get_string_property(
      tap,
      {kAudioTapPropertyUID, kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain});
  ASSERT_EQ(tap_uid.value, kTapUid);

  for (const NameCase& name_case : cases) {
    SCOPED_TRACE(name_case.name);
    const Dictionary description = {
        {kAudioAggregateDeviceNameKey, name_case.name},
        {kAudioAggregateDeviceUIDKey, std::string(kUid)},
        {kAudioAggregateDeviceTapListKey,
         std::vector<Dictionary>{
             {{kAudioSubTapUIDKey, *tap_uid.value}, {kAudioSubTapDriftCompensationKey, 1}}}},
    };
    AudioObjectID device = kAudioObjectUnknown;
    const OSStatus status = system_->create_aggregate_device(description, &device);
    if (name_case.accepted) {
      ASSERT_EQ(status, kAudioHardwareNoError) << system_->last_failure();
      EXPECT_NE(device, kAudioObjectUnknown);
      const auto line = source(kUid);
      ASSERT_TRUE(line);
      EXPECT_EQ(line->description, name_case.name);
      EXPECT_EQ(system_->destroy_aggregate_device(device), kAudioHardwareNoError);
    } else {
      EXPECT_EQ(status, pulse::kBadDescription);
      EXPECT_EQ(device, kAudioObjectUnknown);
    }
    EXPECT_EQ(our_modules().size(), 1u);  // the tap alone
  }
  EXPECT_EQ(system_->destroy_process_tap(tap), kAudioHardwareNoError);
  EXPECT_TRUE(our_modules().empty());
}

// ---------------------------------------------------------------------------------------------
// Names the server supplies (the default output's monitor, the default microphone) go into module
// arguments as bare values, so they pass the same check as our own. PulseAudio refuses or mangles
// such names; PipeWire takes them all, though it makes only some of them its default.

TEST_F(PulseCaptureTest, HostileServerNamesNeverReachAModuleArgument) {
  enum class Role { output, microphone };
  struct NameCase {
    Role role;
    std::string name;
  };
  const NameCase cases[] = {
      {Role::output, "out'put"},          {Role::output, "out=put"},
      {Role::output, "out\"put"},         {Role::output, "out\nput"},
      {Role::output, "out\\put"},         {Role::microphone, "mic'rophone"},
      {Role::microphone, "mic=rophone"},  {Role::microphone, "mic\"rophone"},
      {Role::microphone, "mic\nrophone"}, {Role::microphone, "mic\\rophone"},
  };
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == '\n') {
      text.pop_back();
    }
    return text;
  };
  int tried = 0;
  for (const NameCase& name_case : cases) {
    SCOPED_TRACE(name_case.name);
    const bool output = name_case.role == Role::output;
    const CommandResult loaded =
        run_command(output ? std::vector<std::string>{"pactl", "load-module", "module-null-sink",
                                                      "sink_name=" + name_case.name}
                           : std::vector<std::string>{"pactl", "load-module", "module-remap-source",
                                                      "master=micfeed.monitor", "channels=1",
                                                      "source_name=" + name_case.name},
                    /*quiet=*/true);
    if (loaded.exit_status != 0) {
      continue;  // the server refuses such a name itself
    }
    const std::string module = trimmed(loaded.output);
    const std::vector<std::string> get = {"pactl",
                                          output ? "get-default-sink" : "get-default-source"};
    const bool made_default = eventually(
        [&] {
          run_command({"pactl", output ? "set-default-sink" : "set-default-source", name_case.name},
                      /*quiet=*/true);
          return trimmed(run_command(get).output) == name_case.name;
        },
        5s);
    if (!made_default) {
      server_->pactl({"unload-module", module});
      continue;  // the server mangled the name, or will not make it its default
    }
    ++tried;

    auto capture = SystemAudioCapture::start(*system_);
    if (output) {
      ASSERT_FALSE(capture);
      EXPECT_EQ(capture.error().user_message,
                audio::user_message(audio::CaptureFailure::tap_not_created,
                                    audio::Platform::linux_desktop));
      EXPECT_TRUE(our_modules().empty());
    } else {
      ASSERT_TRUE(capture) << capture.error().log_detail;
      EXPECT_FALSE(capture->input_uid());  // built without a microphone rather than failing
      EXPECT_EQ(our_modules().size(), 4u);
    }
    for (const ModuleLine& ours : our_modules()) {
      EXPECT_EQ(ours.arguments.find(name_case.name), std::string::npos) << ours.arguments;
    }
    capture = std::unexpected(audio::CaptureError{});
    // The next case starts from the usual defaults: PipeWire's session manager takes them back a
    // moment later, and meanwhile names none ("@DEFAULT_SINK@").
    const std::string usual = output ? "speakers" : "fakemic";
    ASSERT_TRUE(eventually([&] {
      server_->pactl({output ? "set-default-sink" : "set-default-source", usual});
      return trimmed(run_command(get).output) == usual;
    }));
    server_->pactl({"unload-module", module});
    ASSERT_TRUE(eventually([&] { return trimmed(run_command(get).output) == usual; }));
  }
  std::cout << tried << " of " << std::size(cases) << " names made the server's default\n";
  if (server_->kind() == ServerKind::pipewire) {
    EXPECT_GE(tried, 4);
  }
  EXPECT_TRUE(our_modules().empty());
}

}  // namespace
}  // namespace pemvira::testing
