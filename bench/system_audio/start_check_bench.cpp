// Starts the capture device again and again while a call plays, and checks after each start that
// the device delivers audio within two seconds, as a page that records at once needs. Run by
// start_check_bench.sh on a private server.
//
//   start-check-bench STARTS
//
// FRESH_MIC=1: before each start the default microphone is loaded anew (its module unloaded and
// loaded with the same arguments), as one plugged in just before the meeting.
// PEMVIRA_BENCH_STUCK_HOOK: a command run while a device that delivered nothing is still there
// (to look at the server's graph).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "system_audio/capture_device.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/pulse/server_connection.hpp"
#include "system_audio/system_audio_capture.hpp"

using namespace std::chrono_literals;
namespace audio = pemvira::audio;
namespace pulse = pemvira::audio::pulse;

namespace {

// Loads the module of the default source again; false when it has no module or a step failed.
bool reload_default_source(pulse::ServerConnection& server) {
  const auto deadline = [] { return pulse::Clock::now() + 5s; };
  auto info = server.server_info(deadline());
  if (!info) {
    return false;
  }
  auto source = server.source_info(info->default_source, deadline());
  auto modules = server.modules(deadline());
  if (!source || !source->has_value() || !modules) {
    return false;
  }
  for (const auto& module : *modules) {
    if (module.index == (*source)->owner_module) {
      return server.unload_module(module.index, deadline()) &&
             server.load_module(module.name, module.arguments, deadline()) &&
             server.source_info(info->default_source, deadline()).has_value();
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s STARTS\n", argv[0]);
    return 2;
  }
  const int starts = std::atoi(argv[1]);
  const char* hook = std::getenv("PEMVIRA_BENCH_STUCK_HOOK");
  const char* fresh = std::getenv("FRESH_MIC");
  const bool fresh_microphone = fresh != nullptr && std::string(fresh) == "1";
  const std::string device(audio::CAPTURE_DEVICE_UID);

  pulse::PulseAudioSystem system(pulse::PulseOptions{});
  pulse::ServerConnection check("pemvira start check");
  int silent = 0;
  std::vector<double> start_ms;
  for (int i = 1; i <= starts; ++i) {
    if (fresh_microphone && !reload_default_source(check)) {
      std::fprintf(stderr, "start %d: the default microphone could not be loaded anew\n", i);
      return 1;
    }
    const auto began = pulse::Clock::now();
    auto capture = audio::SystemAudioCapture::start(system);
    if (!capture) {
      std::fprintf(stderr, "start %d failed: %s (%s)\n", i, capture.error().log_detail.c_str(),
                   system.last_failure().c_str());
      return 1;
    }
    start_ms.push_back(
        std::chrono::duration<double, std::milli>(pulse::Clock::now() - began).count());
    auto delivered = check.source_delivers(device, pulse::Clock::now() + 2s);
    if (!delivered) {
      std::fprintf(stderr, "start %d: %s\n", i, delivered.error().detail.c_str());
      return 1;
    }
    if (!*delivered) {
      ++silent;
      std::printf("start %d: the device delivered nothing in 2 s\n", i);
      std::fflush(stdout);
      if (hook != nullptr) {
        (void)std::system(hook);
      }
    }
  }
  std::ranges::sort(start_ms);
  const auto at = [&](double share) {
    return start_ms.empty() ? 0.0
                            : start_ms[static_cast<std::size_t>(share * (start_ms.size() - 1))];
  };
  std::printf(
      "%d starts, %d silent (nothing from the device within 2 s); start took %.0f ms (median), "
      "%.0f ms (90th percentile), %.0f ms (slowest)\n",
      starts, silent, at(0.5), at(0.9), at(1.0));
  return 0;
}
