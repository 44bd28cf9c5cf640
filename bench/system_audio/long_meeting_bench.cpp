// A long meeting through the Linux capture device, recorded beside the same sources straight from
// the sound server. Run it on a server with the stand-ins of long_meeting_bench.sh: sink
// "speakers" (default) with source "speakersref" over its monitor, and a microphone source (the
// server's default source) over the monitor of the sink MIC_FEED, which may run at its own rate.
// Asserts nothing.
//
//   long-meeting-bench SECONDS MIC_FEED MIC_FEED_RATE
//
// Each side plays its own band-limited noise. One client records the device (2 channels) and,
// as references, the microphone source and "speakersref". Every window of each device channel is
// found in its reference; from that come the gaps (lag steps, unmatched stretches, silent runs),
// the delay the device adds to each side at the start and at the end, and the delay between the
// two channels. Delays are times on this machine's clock: each recording's frames are placed by a
// clock fitted to its snapshots, so that a source running a little fast or slow (as a real
// microphone and a real output do against each other) does not show as drift when the loopbacks
// keep their delay. The references are checked for silent runs too.
//
// Environment: PEMVIRA_BENCH_LATENCY_MSEC (the loopbacks' target, default the adapter's),
// PEMVIRA_BENCH_SETTLE_MSEC (a pause between the device's start and the recording, default none),
// and PEMVIRA_BENCH_LOOPBACK_ARGS, PEMVIRA_BENCH_MIC_STAGE (see retune_loopbacks).
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "meeting_signal.hpp"
#include "sound_server_client.hpp"
#include "system_audio/capture_device.hpp"
#include "system_audio/pulse/module_arguments.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using pemvira::audio::SystemAudioCapture;
namespace pulse = pemvira::audio::pulse;
namespace bench = pemvira::bench;

using Recording = bench::SoundServerClient::Recording;

constexpr unsigned kRate = bench::kRecordingRate;
constexpr double kGapMs = 2.0;
// A device that starts late shows as a lag of seconds: looked for up to 3 s either side.
const bench::TrackOptions kTrack{.wide = 3 * kRate};

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

struct ChannelReport {
  std::vector<bench::Gap> gaps;
  std::size_t windows = 0;
  std::size_t unmatched = 0;
  // Delay added by the device: between when a sound was captured by the source and when the
  // device captured it, each on its recording's fitted clock.
  std::optional<double> start_ms, end_ms;
  std::vector<std::optional<double>> per_minute_ms;
  // The same, counted in frames of the two recordings as if both ran at the nominal rate: what a
  // comparison of the two files shows. It moves with the sources' clocks against the device's.
  std::optional<double> start_frames_ms, end_frames_ms;
};

ChannelReport analyse(const Recording& device, unsigned channel, const Recording& reference,
                      double seconds) {
  const auto matches =
      bench::track_lag(device.samples, device.channels, channel, reference.samples, kTrack);
  const std::size_t min_frames = static_cast<std::size_t>(kGapMs * kRate / 1000);
  const auto device_silences =
      bench::silent_runs(device.samples, device.channels, channel, min_frames);
  const auto reference_silences = bench::silent_runs(reference.samples, 1, 0, min_frames);
  ChannelReport report;
  report.gaps = bench::find_gaps(matches, device_silences, reference_silences, kRate, kGapMs);
  report.windows = matches.size();
  report.unmatched = static_cast<std::size_t>(std::count_if(
      matches.begin(), matches.end(), [](const auto& m) { return !m.lag && !m.reference_silent; }));
  const bench::FrameClock device_clock = device.clock();
  const bench::FrameClock reference_clock = reference.clock();
  const auto added = [&](double from, double to) -> std::optional<double> {
    std::vector<double> delays;
    for (const auto& match : matches) {
      const double at = static_cast<double>(match.begin) / kRate;
      if (match.lag && at >= from && at < to) {
        const double frame = static_cast<double>(match.begin);
        delays.push_back((device_clock.when(frame) - reference_clock.when(frame - *match.lag)) *
                         1000);
      }
    }
    if (delays.empty()) {
      return std::nullopt;
    }
    return median(delays);
  };
  const double offset_ms = (device_clock.at_zero - reference_clock.at_zero) * 1000;
  const auto added_in_frames = [&](double from, double to) -> std::optional<double> {
    const auto lag = bench::median_lag(matches, kRate, from, to);
    if (!lag) {
      return std::nullopt;
    }
    return offset_ms + *lag * 1000.0 / kRate;
  };
  report.start_ms = added(2, 12);
  report.end_ms = added(seconds - 10, seconds);
  report.start_frames_ms = added_in_frames(2, 12);
  report.end_frames_ms = added_in_frames(seconds - 10, seconds);
  for (double minute = 0; minute < seconds; minute += 60) {
    report.per_minute_ms.push_back(added(minute + 2, minute + 12));
  }
  return report;
}

std::vector<bench::Gap> reference_gaps(const Recording& reference) {
  std::vector<bench::Gap> gaps;
  const auto runs =
      bench::silent_runs(reference.samples, 1, 0, static_cast<std::size_t>(kGapMs * kRate / 1000));
  for (const auto& run : runs) {
    if (run.begin > kRate / 2) {  // the first half second is the stream's start
      gaps.push_back({static_cast<double>(run.begin) / kRate,
                      static_cast<double>(run.length) * 1000.0 / kRate});
    }
  }
  return gaps;
}

void print_gaps(const char* what, const std::vector<bench::Gap>& gaps) {
  double total = 0, longest = 0;
  for (const auto& gap : gaps) {
    total += gap.ms;
    longest = std::max(longest, gap.ms);
  }
  std::printf("  %-40s gaps %3zu  total %7.1f ms  longest %6.1f ms", what, gaps.size(), total,
              longest);
  std::printf("\n");
  // Each gap: where, how long, and what showed it (lag step, silence, no match).
  for (std::size_t i = 0; i < gaps.size() && i < 8; ++i) {
    std::printf("%s%.1fs %.0fms (step %+.0f, silent %.0f, unmatched %.0f)",
                i % 2 == 0 ? "      " : "  ", gaps[i].at_seconds, gaps[i].ms, gaps[i].slip_ms,
                gaps[i].silent_ms, gaps[i].hole_ms);
    if (i % 2 == 1 || i + 1 == gaps.size()) {
      std::printf("\n");
    }
  }
  if (gaps.size() > 8) {
    std::printf("      ...\n");
  }
}

std::string text(const std::optional<double>& ms) {
  if (!ms) {
    return "   n/a";
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%6.1f", *ms);
  return buffer;
}

std::string default_source() {
  std::string out;
  if (FILE* pipe = popen("pactl get-default-source", "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
      out += buffer;
    }
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
    out.pop_back();
  }
  return out;
}

}  // namespace

// For trying settings without a rebuild: the device's loopbacks loaded again with
// PEMVIRA_BENCH_LOOPBACK_ARGS added to their arguments, and with PEMVIRA_BENCH_MIC_STAGE=none
// the microphone's loopback fed by the microphone itself rather than by its mono stage.
void retune_loopbacks(const std::string& device_uid, const std::string& microphone) {
  const char* extra = std::getenv("PEMVIRA_BENCH_LOOPBACK_ARGS");
  const char* stage = std::getenv("PEMVIRA_BENCH_MIC_STAGE");
  const bool skip_stage = stage != nullptr && std::string(stage) == "none";
  if (extra == nullptr && !skip_stage) {
    return;
  }
  pulse::ServerConnection server("pemvira bench retune");
  const auto deadline = [] { return Clock::now() + 5s; };
  auto modules = server.modules(deadline());
  if (!modules) {
    return;
  }
  const std::string mic_stage = pulse::helper_names(device_uid).mic_stage;
  for (const auto& module : *modules) {
    if (module.name != "module-loopback" || !pulse::carries_name(module.arguments, device_uid)) {
      continue;
    }
    std::string arguments = module.arguments;
    if (skip_stage) {
      const std::string from = "source=" + mic_stage + " ";
      if (const auto at = arguments.find(from); at != std::string::npos) {
        arguments.replace(at, from.size(), "source=" + microphone + " ");
      }
    }
    if (extra != nullptr) {
      arguments += std::string(" ") + extra;
    }
    (void)server.unload_module(module.index, deadline());
    if (auto loaded = server.load_module("module-loopback", arguments, deadline()); !loaded) {
      std::fprintf(stderr, "retune failed: %s\n", loaded.error().detail.c_str());
    }
    std::printf("loopback: %s\n", arguments.c_str());
  }
}

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s SECONDS MIC_FEED MIC_FEED_RATE\n", argv[0]);
    return 2;
  }
  const double seconds = std::stod(argv[1]);
  const std::string mic_feed = argv[2];
  const auto mic_rate = static_cast<unsigned>(std::stoul(argv[3]));
  const std::string microphone = default_source();

  pulse::PulseOptions options;
  if (const char* latency = std::getenv("PEMVIRA_BENCH_LATENCY_MSEC")) {
    options.latency_msec = static_cast<unsigned>(std::stoul(latency));
  }

  bench::SoundServerClient session("pemvira long meeting bench");
  // Each side its own noise, with a generous buffer, so that the feeds themselves survive the
  // load.
  const auto feed = [&session](const std::string& sink, unsigned rate, unsigned channels,
                               std::uint64_t seed) {
    const bench::Playback playback{
        .stream_name = "feed " + sink, .rate = rate, .channels = channels, .buffer_usec = 1000000};
    session.play(sink, playback,
                 [noise = bench::NoiseSource(seed)]() mutable { return noise.next(); });
  };
  feed("speakers", kRate, 2, 0x5eed0001);
  feed(mic_feed, mic_rate, 1, 0x5eed0002);
  std::this_thread::sleep_for(1s);

  pulse::PulseAudioSystem system(options);
  auto capture = SystemAudioCapture::start(system);
  if (!capture) {
    std::fprintf(stderr, "start failed: %s (%s)\n", capture.error().log_detail.c_str(),
                 system.last_failure().c_str());
    return 1;
  }
  const std::string device_uid(pemvira::audio::CAPTURE_DEVICE_UID);
  retune_loopbacks(device_uid, microphone);
  // A page records as soon as the device is there; PEMVIRA_BENCH_SETTLE_MSEC leaves it time first.
  const char* settle = std::getenv("PEMVIRA_BENCH_SETTLE_MSEC");
  std::this_thread::sleep_for(std::chrono::milliseconds(settle ? std::stoul(settle) : 0));

  session.record({{device_uid, 2}, {microphone, 1}, {"speakersref", 1}},
                 bench::RecordingMoves::allowed);
  const auto began = Clock::now();
  const auto end = began + std::chrono::duration<double>(seconds);
  // PEMVIRA_BENCH_STUCK_HOOK: a command run once when the device has delivered nothing in the
  // first two seconds, while that state lasts (to look at the server's graph).
  const char* stuck_hook = std::getenv("PEMVIRA_BENCH_STUCK_HOOK");
  int snapshots = 0;
  for (auto next = began + 1s; next < end; next += 1s) {
    std::this_thread::sleep_until(next);
    session.snapshot();
    if (++snapshots == 2 && stuck_hook != nullptr && session.recordings()[0].samples.empty()) {
      std::printf("the device delivered nothing in 2 s; running the stuck hook\n");
      std::fflush(stdout);
      (void)std::system(stuck_hook);
    }
  }
  std::this_thread::sleep_until(end);
  session.snapshot();
  session.stop();
  // The script may run the recording at a real-time priority (the feeds stand for hardware that
  // is never late); the analysis that follows goes back behind everything else.
  const sched_param normal{};
  sched_setscheduler(0, SCHED_OTHER, &normal);
  setpriority(PRIO_PROCESS, 0, 10);

  auto& recordings = session.recordings();
  const auto& device = recordings[0];
  const double recorded = static_cast<double>(device.samples.size() / 2) / kRate;
  std::printf(
      "long meeting: %.0f s recorded through the device (latency_msec=%u), microphone %s "
      "over %s at %u Hz\n",
      recorded, options.latency_msec, microphone.c_str(), mic_feed.c_str(), mic_rate);
  const ChannelReport mic = analyse(device, 0, recordings[1], recorded);
  const ChannelReport output = analyse(device, 1, recordings[2], recorded);

  std::printf("gaps (≥ %.0f ms; lost, inserted or silent audio):\n", kGapMs);
  print_gaps("device channel 1 (microphone)", mic.gaps);
  print_gaps("device channel 2 (system output)", output.gaps);
  print_gaps(("direct " + microphone).c_str(), reference_gaps(recordings[1]));
  print_gaps("direct speakersref", reference_gaps(recordings[2]));
  // What a page loses at the start: how long each recording carried nothing but silence.
  const auto first_sound_ms = [](const Recording& r, unsigned channel) {
    const std::size_t frames = r.samples.size() / r.channels;
    for (std::size_t i = 0; i < frames; ++i) {
      if (std::abs(static_cast<int>(r.samples[i * r.channels + channel])) >= 8) {
        return static_cast<double>(i) * 1000.0 / kRate;
      }
    }
    return static_cast<double>(frames) * 1000.0 / kRate;
  };
  std::printf("  silent start (ms): channel 1 %.1f, channel 2 %.1f, direct %.1f and %.1f\n",
              first_sound_ms(device, 0), first_sound_ms(device, 1),
              first_sound_ms(recordings[1], 0), first_sound_ms(recordings[2], 0));
  // All three were started together: a device that delivers its first frame late loses the
  // meeting's first moments.
  std::printf("  first frame captured after the direct speakersref's: device %.1f ms\n",
              (device.clock().at_zero - recordings[2].clock().at_zero) * 1000);
  std::printf("  unmatched windows: channel 1 %zu of %zu, channel 2 %zu of %zu\n", mic.unmatched,
              mic.windows, output.unmatched, output.windows);

  std::printf("delay added by the device (ms, on this machine's clock):\n");
  std::printf("                                            start    end\n");
  std::printf("  channel 1 (microphone)                   %s %s\n", text(mic.start_ms).c_str(),
              text(mic.end_ms).c_str());
  std::printf("  channel 2 (system output)                %s %s\n", text(output.start_ms).c_str(),
              text(output.end_ms).c_str());
  const auto relative = [](const std::optional<double>& a, const std::optional<double>& b) {
    return a && b ? std::optional<double>(*a - *b) : std::nullopt;
  };
  const auto start_relative = relative(mic.start_ms, output.start_ms);
  const auto end_relative = relative(mic.end_ms, output.end_ms);
  std::printf("  channel 1 behind channel 2               %s %s   drift %s\n",
              text(start_relative).c_str(), text(end_relative).c_str(),
              text(relative(end_relative, start_relative)).c_str());
  const auto start_frames = relative(mic.start_frames_ms, output.start_frames_ms);
  const auto end_frames = relative(mic.end_frames_ms, output.end_frames_ms);
  std::printf("  the same by frame counts                 %s %s   drift %s\n",
              text(start_frames).c_str(), text(end_frames).c_str(),
              text(relative(end_frames, start_frames)).c_str());
  std::printf("  per minute (ch1/ch2):");
  for (std::size_t i = 0; i < mic.per_minute_ms.size(); ++i) {
    std::printf(" %s/%s", text(mic.per_minute_ms[i]).c_str(),
                text(output.per_minute_ms[i]).c_str());
  }
  std::printf("\n");

  std::printf(
      "clients: overflows device %u, %s %u, speakersref %u; feed underflows speakers %u, "
      "%s %u; stream timing spread %.1f/%.1f/%.1f ms\n",
      recordings[0].overflows.load(), microphone.c_str(), recordings[1].overflows.load(),
      recordings[2].overflows.load(), session.players()[0].underflows.load(), mic_feed.c_str(),
      session.players()[1].underflows.load(), recordings[0].clock().spread_ms,
      recordings[1].clock().spread_ms, recordings[2].clock().spread_ms);
  // A source whose clock is off from the device's (the device runs on the mix's clock) moves the
  // frame-count figures above by as much, however well the loopbacks keep up.
  std::printf(
      "clocks against this machine's: device %+.1f ppm, %s %+.1f ppm, speakersref %+.1f ppm\n",
      recordings[0].clock().ppm(), microphone.c_str(), recordings[1].clock().ppm(),
      recordings[2].clock().ppm());
  return 0;
}
