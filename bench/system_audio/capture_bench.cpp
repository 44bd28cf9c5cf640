// Meeting capture against the simulated audio system: a cold start that builds a device, a start
// that keeps the live capture, and what the command handler adds per call. The counters show that
// a kept capture builds nothing and writes nothing to the capture log.
//
//   build/<dir>/bench/system_audio/capture-bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "main/meeting_capture_handler.hpp"
#include "shell/builder.hpp"
#include "shell/testing/scripted_platform.hpp"
#include "system_audio/capture_log.hpp"
#include "system_audio/simulated/simulated_audio_system.hpp"

namespace {

using namespace pemvira;
using Call = audio::SimulatedAudioSystem::Call;

// Standard error goes to /dev/null while a benchmark that logs runs.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  ~QuietStandardError() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

struct Machine {
  Machine() { system.set_default_input(system.add_device("BuiltInMicrophoneDevice", {2})); }
  audio::SimulatedAudioSystem system;
};

std::uintmax_t log_size() {
  const auto folder =
      audio::capture_log_folder(audio::kPlatformLogFolderRule, audio::process_environment);
  std::error_code error;
  const auto size = std::filesystem::file_size(*folder / audio::kCaptureLogFileName, error);
  return error ? 0 : size;
}

void report_work(benchmark::State& state, const audio::SimulatedAudioSystem& system,
                 std::uint64_t devices_before, std::uintmax_t log_before) {
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["devices_built_per_call"] =
      static_cast<double>(system.call_count(Call::create_aggregate_device) - devices_before) /
      iterations;
  // The log may be deleted at its size limit while a building benchmark runs; a kept capture
  // never writes, so its figure is exactly 0.
  state.counters["log_bytes_per_call"] =
      static_cast<double>(log_size() - std::min(log_size(), log_before)) / iterations;
}

// start_meeting_capture on an empty slot: tap, device, diagnostics, the ready line. The stop that
// empties the slot again is not timed.
void BM_StartCold(benchmark::State& state) {
  Machine machine;
  app::MeetingCapture capture(machine.system);
  app::CaptureGeneration generation;
  const QuietStandardError quiet;
  const auto devices_before = machine.system.call_count(Call::create_aggregate_device);
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::start_meeting_capture(capture, generation));
    state.PauseTiming();
    app::stop_meeting_capture(capture);
    state.ResumeTiming();
  }
  state.counters["devices_built_per_call"] =
      static_cast<double>(machine.system.call_count(Call::create_aggregate_device) -
                          devices_before) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_StartCold);

// SystemAudioCapture::start and its release, without the command around it.
void BM_CaptureStartAndRelease(benchmark::State& state) {
  Machine machine;
  const QuietStandardError quiet;
  for (auto _ : state) {
    auto started = audio::SystemAudioCapture::start(machine.system);
    benchmark::DoNotOptimize(started);
  }
}
BENCHMARK(BM_CaptureStartAndRelease);

// start_meeting_capture while a capture with an unchanged input is live.
void BM_StartReusing(benchmark::State& state) {
  Machine machine;
  app::MeetingCapture capture(machine.system);
  app::CaptureGeneration generation;
  {
    const QuietStandardError quiet;
    app::start_meeting_capture(capture, generation);
  }
  const auto devices_before = machine.system.call_count(Call::create_aggregate_device);
  const auto log_before = log_size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::start_meeting_capture(capture, generation));
  }
  report_work(state, machine.system, devices_before, log_before);
  app::stop_meeting_capture(capture);
}
BENCHMARK(BM_StartReusing);

// The same calls through the handler and the application handle, as the shell makes them.
struct Application {
  explicit Application(audio::AudioSystem& system) {
    shell::Builder builder(platform->backend());
    builder.manage<app::MeetingCapture>(system).manage<app::CaptureGeneration>();
    app.emplace(std::move(*builder.build(shell::AppConfig{})));
  }
  std::shared_ptr<shell::testing::ScriptedPlatform> platform =
      shell::testing::ScriptedPlatform::create();
  std::optional<shell::App> app;
};

void run_handler(benchmark::State& state, std::string_view command, bool with_capture) {
  Machine machine;
  Application application(machine.system);
  const shell::AppHandle handle = application.app->handle();
  const nlohmann::json arguments = nlohmann::json::object();
  const shell::Invocation invocation{command, arguments, {}, "main"};
  if (with_capture) {
    const QuietStandardError quiet;
    app::handle_meeting_capture_command(handle, {"start_meeting_capture", arguments, {}, "main"});
  }
  const auto devices_before = machine.system.call_count(Call::create_aggregate_device);
  const auto log_before = log_size();
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::handle_meeting_capture_command(handle, invocation));
  }
  report_work(state, machine.system, devices_before, log_before);
}

void BM_HandlerStartReusing(benchmark::State& state) {
  run_handler(state, "start_meeting_capture", true);
}
BENCHMARK(BM_HandlerStartReusing);

void BM_HandlerSupported(benchmark::State& state) {
  run_handler(state, "meeting_capture_supported", false);
}
BENCHMARK(BM_HandlerSupported);

void BM_HandlerStopEmpty(benchmark::State& state) {
  run_handler(state, "stop_meeting_capture", false);
}
BENCHMARK(BM_HandlerStopEmpty);

void BM_HandlerDeclined(benchmark::State& state) {
  run_handler(state, "open_settings", false);
}
BENCHMARK(BM_HandlerDeclined);

void BM_PlainSupported(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::meeting_capture_supported());
  }
}
BENCHMARK(BM_PlainSupported);

void BM_PlainStopEmpty(benchmark::State& state) {
  Machine machine;
  app::MeetingCapture capture(machine.system);
  for (auto _ : state) {
    benchmark::DoNotOptimize(app::stop_meeting_capture(capture));
  }
}
BENCHMARK(BM_PlainStopEmpty);

// The capture log goes to a temporary folder, never to the real home.
class TemporaryLogFolder {
 public:
  TemporaryLogFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "pemvira-capture-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      root_ = pattern;
      ::setenv("HOME", (root_ / "home").c_str(), 1);
      ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
  }
  ~TemporaryLogFolder() {
    std::error_code ignored;
    if (!root_.empty()) {
      std::filesystem::remove_all(root_, ignored);
    }
  }

 private:
  std::filesystem::path root_;
};

}  // namespace

int main(int argc, char** argv) {
  const TemporaryLogFolder log_folder;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
