// Measures the Linux capture device on the sound server named by the environment (PULSE_SERVER or
// XDG_RUNTIME_DIR), which must have the stand-ins of pulse_bench.sh: sink "speakers" (default),
// sink "micfeed" and source "fakemic" over its monitor (default source), and source "speakersref"
// over the speakers' monitor, the reference for the output path. Asserts nothing.
//
//   pulse-capture-bench timing ROUNDS
//       cold start (new connection, device built) and stop through SystemAudioCapture, each round
//       beside the same six modules loaded and unloaded with pactl
//   pulse-capture-bench latency LATENCY_MSEC BURSTS
//       delay the device adds to the microphone and to the system output: the onset of 1 kHz
//       bursts on the device against a reference source, measured two ways (two streams aligned at
//       their ends; one stream of a probe mix fed by equal loopbacks)
//   pulse-capture-bench cpu SECONDS PID...
//       the server processes' CPU: no device; device idle; device recorded while tones play
//   pulse-capture-bench follow ROUNDS
//       time from switching the default output (speakers → "headphones", a second sink that the
//       stand-ins must include) until the device's second channel carries the new output's tone
//   pulse-capture-bench release ROUNDS
//       the release of a live capture as the program's loop end does it
//   pulse-capture-bench cpu-follow SECONDS PID...
//       the server processes' CPU with an idle device, without and with following the output
#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "main/capture_release.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "system_audio/capture_device.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pemvira::audio::SystemAudioCapture;
namespace pulse = pemvira::audio::pulse;

constexpr unsigned kRate = 48000;
const std::string kUid(pemvira::audio::CAPTURE_DEVICE_UID);

double milliseconds_since(Clock::time_point began) {
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string capture_output(const std::vector<std::string>& argv) {
  std::string command;
  for (const std::string& arg : argv) {
    command += "'" + arg + "' ";
  }
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      out.append(buffer, got);
    }
    pclose(pipe);
  }
  return out;
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

struct Summary {
  double median, low, high;
};

Summary summarize(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return {0, 0, 0};
  }
  return {values[values.size() / 2], values.front(), values.back()};
}

void print_row(const char* what, const std::vector<double>& values) {
  const Summary s = summarize(values);
  std::printf("  %-44s median %7.1f ms  (min %6.1f, max %6.1f, n=%zu)\n", what, s.median, s.low,
              s.high, values.size());
}

// --- timing ----------------------------------------------------------------------------------

int run_timing(int rounds) {
  std::vector<double> adapter_start, adapter_stop, pactl_start, pactl_stop, direct_start,
      direct_stop;
  for (int round = 0; round < rounds; ++round) {
    {
      // Cold: a new adapter, so the connection is part of the start, as on the first start of a
      // run.
      pulse::PulseAudioSystem system;
      auto began = Clock::now();
      auto capture = SystemAudioCapture::start(system);
      adapter_start.push_back(milliseconds_since(began));
      if (!capture) {
        std::fprintf(stderr, "start failed: %s (%s)\n", capture.error().log_detail.c_str(),
                     system.last_failure().c_str());
        return 1;
      }
      began = Clock::now();
      capture = std::unexpected(pemvira::audio::CaptureError{});
      adapter_stop.push_back(milliseconds_since(began));
    }
    {
      // The floor: the same modules with the same arguments, one pactl process each, with the
      // defaults and the sink's monitor read first (as the adapter must).
      auto began = Clock::now();
      const std::string sink = trimmed(capture_output({"pactl", "get-default-sink"}));
      const std::string mic = trimmed(capture_output({"pactl", "get-default-source"}));
      const std::string tap_name = pulse::tap_source_name(kUid);
      std::vector<pulse::ModuleLoad> loads = {pulse::tap_module(tap_name, sink + ".monitor")};
      pulse::DevicePlan plan;
      plan.device_uid = kUid;
      plan.device_name = "PEMVIRA 会議録音";
      plan.tap_name = tap_name;
      plan.microphone = mic;
      for (const auto& planned : pulse::device_modules(plan)) {
        loads.push_back(planned.load);
      }
      std::vector<std::string> indices;
      for (const auto& load : loads) {
        indices.push_back(
            trimmed(capture_output({"pactl", "load-module", load.module, load.arguments})));
      }
      pactl_start.push_back(milliseconds_since(began));
      began = Clock::now();
      // Device, loopbacks, mix, stages: the reverse of the loads, the tap last.
      for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        wait_for(spawn({"pactl", "unload-module", *it}));
      }
      pactl_stop.push_back(milliseconds_since(began));

      // The server's own work: the same loads on one connection, with nothing read back.
      pulse::ServerConnection server("pemvira bench");
      const auto deadline = Clock::now() + 5s;
      began = Clock::now();
      std::vector<std::uint32_t> loaded;
      for (const auto& load : loads) {
        if (auto index = server.load_module(load.module, load.arguments, deadline)) {
          loaded.push_back(*index);
        }
      }
      direct_start.push_back(milliseconds_since(began));
      began = Clock::now();
      for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        (void)server.unload_module(*it, deadline);
      }
      direct_stop.push_back(milliseconds_since(began));
    }
  }
  std::printf("build and removal, %d rounds:\n", rounds);
  print_row("adapter: cold start (connect, device built)", adapter_start);
  print_row("pactl: 2 queries + 6 load-module", pactl_start);
  print_row("libpulse, one connection: 6 load-module", direct_start);
  print_row("adapter: stop (6 modules unloaded)", adapter_stop);
  print_row("pactl: 6 unload-module", pactl_stop);
  print_row("libpulse, one connection: 6 unload-module", direct_stop);
  return 0;
}

// --- latency ---------------------------------------------------------------------------------

// Records several sources in one client; the streams are uncorked together.
class Recorder {
 public:
  struct Stream {
    std::string source;
    unsigned channels;
    pa_stream* stream = nullptr;
    std::vector<float> samples;  // interleaved
    double latency_ms = 0;       // at the snapshot: how long ago the last sample read was captured
  };

  explicit Recorder(std::vector<Stream> streams) : streams_(std::move(streams)) {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "pemvira latency bench");
    pa_context_set_state_callback(context_, &Recorder::signal, loop_);
    pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
      pa_threaded_mainloop_wait(loop_);
    }
    for (Stream& s : streams_) {
      const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, static_cast<uint8_t>(s.channels)};
      s.stream = pa_stream_new(context_, s.source.c_str(), &spec, nullptr);
      pa_stream_set_state_callback(s.stream, &Recorder::stream_signal, loop_);
      pa_stream_set_read_callback(s.stream, &Recorder::on_read, &s);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(5000, &spec));
      pa_stream_connect_record(s.stream, s.source.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(
                                   PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                   PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING));
    }
    for (Stream& s : streams_) {
      while (pa_stream_get_state(s.stream) != PA_STREAM_READY) {
        pa_threaded_mainloop_wait(loop_);
      }
    }
    for (Stream& s : streams_) {
      pa_operation_unref(pa_stream_cork(s.stream, 0, nullptr, nullptr));
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  ~Recorder() {
    pa_threaded_mainloop_lock(loop_);
    for (Stream& s : streams_) {
      pa_stream_disconnect(s.stream);
      pa_stream_unref(s.stream);
    }
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  // The streams' data so far with their latencies (a copy, taken under the loop's lock).
  std::vector<Stream> snapshot() {
    pa_threaded_mainloop_lock(loop_);
    for (Stream& s : streams_) {
      on_read(s.stream, 0, &s);
      pa_usec_t usec = 0;
      int negative = 0;
      if (pa_stream_get_latency(s.stream, &usec, &negative) == 0) {
        s.latency_ms = (negative ? -1.0 : 1.0) * static_cast<double>(usec) / 1000.0;
      }
    }
    std::vector<Stream> copy = streams_;
    pa_threaded_mainloop_unlock(loop_);
    return copy;
  }

 private:
  static void signal(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void stream_signal(pa_stream*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void on_read(pa_stream* stream, size_t, void* userdata) {
    auto* s = static_cast<Stream*>(userdata);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0) {
      if (bytes == 0) {
        break;
      }
      const size_t count = bytes / sizeof(float);
      if (data == nullptr) {
        s->samples.insert(s->samples.end(), count, 0.0f);  // a hole
      } else {
        const auto* floats = static_cast<const float*>(data);
        s->samples.insert(s->samples.end(), floats, floats + count);
      }
      pa_stream_drop(stream);
    }
  }

  std::vector<Stream> streams_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Sample positions where a burst begins: the first sample above −30 dBFS after at least 300 ms
// below it.
std::vector<double> onsets(const std::vector<float>& interleaved, unsigned channels,
                           unsigned channel) {
  std::vector<double> found;
  const float threshold = 0.0316f;
  size_t quiet = 0;
  for (size_t i = channel; i < interleaved.size(); i += channels) {
    if (std::fabs(interleaved[i]) > threshold) {
      if (quiet >= kRate * 3 / 10) {
        found.push_back(static_cast<double>(i / channels));
      }
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return found;
}

void write_bursts(const std::string& path, unsigned channels, int bursts) {
  std::ofstream out(path, std::ios::binary);
  const unsigned period = kRate;  // one burst a second: 200 ms of 1 kHz, then silence
  for (int b = 0; b < bursts + 1; ++b) {
    for (unsigned i = 0; i < period; ++i) {
      const bool on = b > 0 && i < kRate / 5;
      const float value =
          on ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * i / kRate)) : 0.f;
      for (unsigned c = 0; c < channels; ++c) {
        const auto sample = static_cast<int16_t>(std::lround(value * 32767));
        out.write(reinterpret_cast<const char*>(&sample), 2);
      }
    }
  }
}

struct Delays {
  std::vector<double> end_aligned;  // streams aligned at their ends, corrected by their latency
};

// Plays bursts into `sink` while the reference and the device are recorded in two streams of one
// client; the added delay of each burst in ms.
Delays added_delays(const std::string& sink, unsigned sink_channels, const std::string& reference,
                    unsigned device_channels, unsigned device_channel, int bursts) {
  const std::string file = "/tmp/pemvira-bursts-" + std::to_string(getpid()) + ".raw";
  write_bursts(file, sink_channels, bursts);
  // Silence into the sink all along: an idle null sink renders in long blocks, and a monitor
  // stream that joins it then starts out of step with the device's.
  const pid_t keeper =
      spawn({"pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--rate=48000",
             "--channels=" + std::to_string(sink_channels), "--latency-msec=10", "/dev/zero"});
  std::this_thread::sleep_for(300ms);
  Recorder recorder({{reference, 1, nullptr, {}, 0}, {kUid, device_channels, nullptr, {}, 0}});
  std::this_thread::sleep_for(300ms);
  const pid_t player =
      spawn({"pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--rate=48000",
             "--channels=" + std::to_string(sink_channels), "--latency-msec=10", file});
  wait_for(player);
  std::this_thread::sleep_for(600ms);
  const auto streams = recorder.snapshot();
  kill(keeper, SIGTERM);
  wait_for(keeper);
  std::remove(file.c_str());
  if (getenv("PEMVIRA_BENCH_DEBUG") != nullptr) {
    std::printf("  (recorded: reference %.3f s, latency %.1f ms; device %.3f s, latency %.1f ms)\n",
                static_cast<double>(streams[0].samples.size()) / kRate, streams[0].latency_ms,
                static_cast<double>(streams[1].samples.size()) / device_channels / kRate,
                streams[1].latency_ms);
  }
  const auto reference_onsets = onsets(streams[0].samples, 1, 0);
  const auto device_onsets = onsets(streams[1].samples, device_channels, device_channel);
  // Each onset as a time before the snapshot: the streams are aligned at their ends, where each
  // stream's latency says how long ago its last sample was captured (their starts need not match:
  // a stream on a sink's monitor can begin with audio from before it was uncorked).
  const auto before_end = [](const Recorder::Stream& s, unsigned channels, double onset) {
    const double frames = static_cast<double>(s.samples.size() / channels);
    return s.latency_ms + (frames - onset) * 1000.0 / kRate;
  };
  Delays delays;
  for (size_t i = 0; i < std::min(reference_onsets.size(), device_onsets.size()); ++i) {
    delays.end_aligned.push_back(before_end(streams[0], 1, reference_onsets[i]) -
                                 before_end(streams[1], device_channels, device_onsets[i]));
  }
  if (reference_onsets.size() != device_onsets.size()) {
    std::printf("  (onsets found: reference %zu, device %zu)\n", reference_onsets.size(),
                device_onsets.size());
  }
  return delays;
}

// The same delay with no two streams to align: the reference and the device's channel are each
// carried by a loopback of equal target delay into the two channels of one probe sink, and one
// stream records its monitor. The loopbacks' delays cancel exactly where they are exact
// (PipeWire); on PulseAudio each drifts on its own, by up to about 15 ms.
std::vector<double> probe_delays(const std::string& sink, unsigned sink_channels,
                                 const std::string& reference,
                                 const std::string& device_channel_map, int bursts) {
  pulse::ServerConnection server("pemvira latency probe");
  const auto deadline = [] { return Clock::now() + 5s; };
  const std::string probe = "pemvira-latency-probe";
  const bool device_left = device_channel_map == "front-left";
  const std::string reference_map = device_left ? "front-right" : "front-left";
  std::vector<std::uint32_t> loaded;
  for (const auto& [module, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"module-null-sink",
            "sink_name=" + probe + " rate=48000 channels=2 channel_map=front-left,front-right"},
           {"module-loopback", "source=" + reference + " sink=" + probe +
                                   " channels=1 channel_map=" + reference_map + " latency_msec=40"},
           {"module-loopback", "source=" + kUid + " sink=" + probe + " channels=1 channel_map=" +
                                   device_channel_map + " latency_msec=40"},
       }) {
    auto index = server.load_module(module, arguments, deadline());
    if (!index) {
      std::printf("  (probe: %s)\n", index.error().detail.c_str());
      break;
    }
    loaded.push_back(*index);
  }
  std::vector<double> delays;
  if (loaded.size() == 3) {
    const std::string file = "/tmp/pemvira-probe-bursts-" + std::to_string(getpid()) + ".raw";
    write_bursts(file, sink_channels, bursts);
    const pid_t keeper =
        spawn({"pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--rate=48000",
               "--channels=" + std::to_string(sink_channels), "--latency-msec=10", "/dev/zero"});
    std::this_thread::sleep_for(1s);  // let the probe's loopbacks settle
    Recorder recorder({{probe + ".monitor", 2, nullptr, {}, 0}});
    std::this_thread::sleep_for(300ms);
    wait_for(spawn({"pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--rate=48000",
                    "--channels=" + std::to_string(sink_channels), "--latency-msec=10", file}));
    std::this_thread::sleep_for(600ms);
    const auto streams = recorder.snapshot();
    kill(keeper, SIGTERM);
    wait_for(keeper);
    std::remove(file.c_str());
    const auto reference_onsets = onsets(streams[0].samples, 2, device_left ? 1 : 0);
    const auto device_onsets = onsets(streams[0].samples, 2, device_left ? 0 : 1);
    for (size_t i = 0; i < std::min(reference_onsets.size(), device_onsets.size()); ++i) {
      delays.push_back((device_onsets[i] - reference_onsets[i]) * 1000.0 / kRate);
    }
  }
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
    (void)server.unload_module(*it, deadline());
  }
  return delays;
}

int run_latency(unsigned latency_msec, int bursts) {
  pulse::PulseOptions options;
  options.latency_msec = latency_msec;
  pulse::PulseAudioSystem system(options);
  auto capture = SystemAudioCapture::start(system);
  if (!capture) {
    std::fprintf(stderr, "start failed: %s\n", capture.error().log_detail.c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);  // let the loopbacks settle
  std::printf("added delay with latency_msec=%u (onset of a 1 kHz burst, device minus source):\n",
              latency_msec);
  const Delays output = added_delays("speakers", 2, "speakersref", 2, 1, bursts);
  print_row("system output, two streams", output.end_aligned);
  const Delays mic = added_delays("micfeed", 1, "fakemic", 2, 0, bursts);
  print_row("microphone, two streams", mic.end_aligned);
  print_row("system output, through a probe mix",
            probe_delays("speakers", 2, "speakersref", "front-right", bursts));
  print_row("microphone, through a probe mix",
            probe_delays("micfeed", 1, "fakemic", "front-left", bursts));
  return 0;
}

// --- following the default output ------------------------------------------------------------

std::string tone_file(double frequency, double seconds) {
  const std::string path = "/tmp/pemvira-follow-" + std::to_string(getpid()) + "-" +
                           std::to_string(static_cast<int>(frequency)) + ".raw";
  std::ofstream out(path, std::ios::binary);
  for (unsigned i = 0; i < static_cast<unsigned>(kRate * seconds); ++i) {
    const auto sample = static_cast<int16_t>(
        std::lround(16000 * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
    out.write(reinterpret_cast<const char*>(&sample), 2);
    out.write(reinterpret_cast<const char*>(&sample), 2);
  }
  return path;
}

int run_follow(int rounds) {
  pulse::PulseAudioSystem system;
  auto capture = SystemAudioCapture::start(system);
  if (!capture) {
    std::fprintf(stderr, "start failed: %s\n", capture.error().log_detail.c_str());
    return 1;
  }
  const std::string tone = tone_file(1000, 10);
  std::vector<double> carried;
  for (int round = 0; round < rounds; ++round) {
    wait_for(spawn({"pactl", "set-default-sink", "speakers"}));
    // A tone on the headphones, silence on the speakers so that both run. Started afresh each
    // round: PulseAudio moves playing streams along with the default output.
    const pid_t headphones =
        spawn({"pacat", "--playback", "-d", "headphones", "--raw", "--format=s16le", "--rate=48000",
               "--channels=2", "--latency-msec=10", tone});
    const pid_t speakers =
        spawn({"pacat", "--playback", "-d", "speakers", "--raw", "--format=s16le", "--rate=48000",
               "--channels=2", "--latency-msec=10", "/dev/zero"});
    std::this_thread::sleep_for(1500ms);  // the tap back on the (silent) speakers
    Recorder recorder({{kUid, 2, nullptr, {}, 0}});
    std::this_thread::sleep_for(700ms);
    const auto switched = Clock::now();
    wait_for(spawn({"pactl", "set-default-sink", "headphones"}));
    std::this_thread::sleep_for(1500ms);
    const auto streams = recorder.snapshot();
    const auto taken = Clock::now();
    kill(headphones, SIGTERM);
    kill(speakers, SIGTERM);
    wait_for(headphones);
    wait_for(speakers);
    const auto found = onsets(streams[0].samples, 2, 1);
    if (found.empty()) {
      std::printf("  (round %d: no tone on channel 2)\n", round);
      continue;
    }
    // The onset's time: the last sample read was captured `latency_ms` before the snapshot.
    const double frames = static_cast<double>(streams[0].samples.size() / 2);
    const double before_snapshot =
        streams[0].latency_ms + (frames - found.front()) * 1000.0 / kRate;
    const double switch_before_snapshot =
        std::chrono::duration<double, std::milli>(taken - switched).count();
    carried.push_back(switch_before_snapshot - before_snapshot);
  }
  std::remove(tone.c_str());
  wait_for(spawn({"pactl", "set-default-sink", "speakers"}));
  std::printf(
      "default output switched, %d rounds (includes pactl's own start-up and the "
      "loopback's %u ms):\n",
      rounds, pulse::PulseOptions{}.latency_msec);
  print_row("switch until the device carries the new output", carried);
  return 0;
}

// --- release at exit ---------------------------------------------------------------------------

int run_release(int rounds) {
  pulse::PulseAudioSystem system;
  std::vector<double> released;
  for (int round = 0; round < rounds; ++round) {
    pemvira::app::MeetingCapture capture(system);
    pemvira::app::CaptureGeneration generation;
    if (!pemvira::app::start_meeting_capture(capture, generation)) {
      std::fprintf(stderr, "start failed: %s\n", system.last_failure().c_str());
      return 1;
    }
    std::this_thread::sleep_for(300ms);
    const auto began = Clock::now();
    const bool done =
        pemvira::app::release_capture_within(capture, pemvira::app::kReleaseAtExitBound);
    released.push_back(milliseconds_since(began));
    if (!done) {
      std::printf("  (round %d: not done within the bound)\n", round);
    }
  }
  std::printf("release of a live capture at the loop's end, %d rounds:\n", rounds);
  print_row("release (device, tap, follower)", released);
  return 0;
}

// --- CPU -------------------------------------------------------------------------------------

double cpu_ticks(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // After the name: state(3) ... utime(14) stime(15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) {
        total += std::stod(field);
      }
    }
  }
  return total;
}

double cpu_percent(const std::vector<pid_t>& pids, double seconds) {
  const double before = cpu_ticks(pids);
  const auto began = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  return (cpu_ticks(pids) - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed * 100;
}

void measure_cpu(const char* what, const std::vector<pid_t>& pids, double seconds) {
  std::printf("  %-44s", what);
  for (int i = 0; i < 3; ++i) {
    std::printf(" %5.1f", cpu_percent(pids, seconds));
  }
  std::printf("  %% of one core (%g s windows)\n", seconds);
  std::fflush(stdout);
}

int run_cpu_follow(double seconds, const std::vector<pid_t>& pids) {
  std::printf("server CPU with an idle device:\n");
  for (const bool follow : {false, true}) {
    pulse::PulseOptions options;
    options.follow_default_output = follow;
    pulse::PulseAudioSystem system(options);
    auto capture = SystemAudioCapture::start(system);
    if (!capture) {
      std::fprintf(stderr, "start failed: %s\n", capture.error().log_detail.c_str());
      return 1;
    }
    std::this_thread::sleep_for(1s);
    measure_cpu(follow ? "device idle, following the output" : "device idle, not following", pids,
                seconds);
  }
  return 0;
}

int run_cpu(double seconds, const std::vector<pid_t>& pids) {
  const auto measure = [&](const char* what) { measure_cpu(what, pids, seconds); };
  const std::string tones = "/tmp/pemvira-cpu-tones-" + std::to_string(getpid()) + ".raw";
  {
    std::ofstream out(tones, std::ios::binary);
    for (unsigned i = 0; i < kRate * 60; ++i) {
      const auto sample = static_cast<int16_t>(
          std::lround(16000 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate)));
      out.write(reinterpret_cast<const char*>(&sample), 2);
    }
  }
  const auto play = [&](const std::string& sink) {
    return spawn({"pacat", "--playback", "-d", sink, "--raw", "--format=s16le", "--rate=48000",
                  "--channels=1", tones});
  };
  const auto end = [](pid_t pid) {
    kill(pid, SIGTERM);
    wait_for(pid);
  };

  std::printf("server CPU:\n");
  measure("no device, idle");
  pulse::PulseAudioSystem system;
  auto capture = SystemAudioCapture::start(system);
  if (!capture) {
    std::fprintf(stderr, "start failed: %s\n", capture.error().log_detail.c_str());
    return 1;
  }
  std::this_thread::sleep_for(1s);
  measure("device, idle");
  const pid_t speakers = play("speakers");
  const pid_t mic = play("micfeed");
  const pid_t recorder = spawn(
      {"sh", "-c",
       "parec -d " + kUid + " --raw --format=s16le --channels=2 --latency-msec=20 >/dev/null"});
  std::this_thread::sleep_for(1s);
  measure("device recorded, tones playing");
  end(recorder);
  capture = std::unexpected(pemvira::audio::CaptureError{});
  std::this_thread::sleep_for(1s);
  measure("no device, tones playing");
  end(speakers);
  end(mic);
  std::remove(tones.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "timing") {
    return run_timing(std::stoi(args[1]));
  }
  if (args.size() >= 3 && args[0] == "latency") {
    return run_latency(static_cast<unsigned>(std::stoul(args[1])), std::stoi(args[2]));
  }
  // The server's process IDs after the window length.
  std::vector<pid_t> pids;
  for (size_t i = 2; i < args.size(); ++i) {
    pids.push_back(static_cast<pid_t>(std::stol(args[i])));
  }
  if (args.size() >= 3 && args[0] == "cpu") {
    return run_cpu(std::stod(args[1]), pids);
  }
  if (args.size() >= 3 && args[0] == "cpu-follow") {
    return run_cpu_follow(std::stod(args[1]), pids);
  }
  if (args.size() >= 2 && args[0] == "follow") {
    return run_follow(std::stoi(args[1]));
  }
  if (args.size() >= 2 && args[0] == "release") {
    return run_release(std::stoi(args[1]));
  }
  std::fprintf(stderr,
               "usage: %s timing ROUNDS | latency LATENCY_MSEC BURSTS | cpu SECONDS PID... | "
               "follow ROUNDS | release ROUNDS | cpu-follow SECONDS PID...\n",
               argv[0]);
  return 2;
}
