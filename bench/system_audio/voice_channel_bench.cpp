// The echo canceller on the Linux capture device's microphone channel, in a simulated room. Run it
// on a server with the stand-ins of voice_channel_bench.sh: the room's loopback (module
// VOICE_ROOM_MODULE) carries the default output's monitor into the microphone's feed ("micfeed",
// heard by "fakemic"), and
// "speakersref"/"headphonesref" are mono sources over the two outputs' monitors. Asserts nothing.
//
//   voice-channel-bench FAR.raw LOCAL.raw
//
// The two files are the talkers' speech, mono 16-bit at 48 kHz: the far end plays into the
// default output, the local speaker into the microphone's feed. Each meeting builds the device
// through SystemAudioCapture, once with the canceller off and once on, and records in one client,
// from the same moment, the device (2 channels), the raw microphone and the output's reference.
// The stage-off recording's two channels are also run through speexdsp and webrtc offline, as the
// stage would run them. Figures per meeting and canceller: see voice_figures.hpp.
//
// Environment: VOICE_SECONDS (each meeting, 15), VOICE_EVENT_AT (the room changes here, 7),
// VOICE_LEAD (double talk: the far end alone first, 5), VOICE_SCENARIOS (of far, local, double,
// headset, output, microphone; all), VOICE_STAGES (off, on; both), VOICE_SERVER_PIDS (the
// server's processes, for their CPU), VOICE_ROOM_MODULE (the room's loopback module),
// VOICE_KEEP (a folder to keep the recordings in).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "system_audio/capture_device.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"
#include "system_audio/voice/echo_canceller.hpp"
#include "voice_figures.hpp"
#include "voice_session.hpp"
#include "webrtc_echo_canceller.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pulse = pemvira::audio::pulse;
namespace voice = pemvira::audio::voice;
namespace bench = pemvira::bench;
using bench::kVoiceRate;

double env_number(const char* name, double fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::stod(value) : fallback;
}

std::string env_text(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

bool listed(const std::string& list, const std::string& word) {
  std::istringstream words(list);
  for (std::string w; words >> w;) {
    if (w == word || w == "all") {
      return true;
    }
  }
  return false;
}

double steady_seconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::vector<float> read_speech(const char* path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<float> out;
  std::int16_t sample = 0;
  while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
    out.push_back(static_cast<float>(sample) / 32768.0f);
  }
  return out;
}

// `speech` over and over, with a short pause between, to `seconds`.
std::vector<float> looped(const std::vector<float>& speech, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kVoiceRate);
  std::vector<float> out;
  while (out.size() < frames) {
    out.insert(out.end(), speech.begin(), speech.end());
    out.insert(out.end(), kVoiceRate * 3 / 10, 0.0f);
  }
  out.resize(frames);
  return out;
}

// Only the parts of `speech` within the spans (seconds), faded in and out over 20 ms.
std::vector<float> in_spans(std::vector<float> speech,
                            const std::vector<std::pair<double, double>>& spans) {
  std::vector<float> gain(speech.size(), 0.0f);
  const double fade = 0.02 * kVoiceRate;
  for (const auto& [from, to] : spans) {
    for (std::size_t i = static_cast<std::size_t>(from * kVoiceRate);
         i < std::min(gain.size(), static_cast<std::size_t>(to * kVoiceRate)); ++i) {
      const double d = std::min(static_cast<double>(i) - from * kVoiceRate, to * kVoiceRate - static_cast<double>(i));
      gain[i] = static_cast<float>(std::min(1.0, d / fade));
    }
  }
  for (std::size_t i = 0; i < speech.size(); ++i) {
    speech[i] *= gain[i];
  }
  return speech;
}

enum class Event { none, output, microphone };

struct Scenario {
  std::string key;
  std::string title;
  bool far = true;
  const std::vector<float>* local = nullptr;  // what the local speaker says, from the start
  bool room = true;
  Event event = Event::none;
  double from_seconds = 5;
};

double cpu_seconds_self() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server's processes' CPU time so far (utime and stime of /proc/PID/stat).
double cpu_seconds_server() {
  std::istringstream pids(env_text("VOICE_SERVER_PIDS", ""));
  double total = 0;
  for (std::string pid; pids >> pid;) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) {
        utime = std::stod(field);
      } else if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    total += (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

const char* state_name(pulse::VoiceStageState state) {
  switch (state) {
    case pulse::VoiceStageState::none:
      return "none";
    case pulse::VoiceStageState::off:
      return "off";
    case pulse::VoiceStageState::cancelling:
      return "cancelling";
    case pulse::VoiceStageState::raw:
      return "raw";
  }
  return "?";
}

// One column of a meeting's table: the live device with the stage off or on, or a canceller run
// offline over the stage-off recording.
struct Column {
  std::string name;
  std::optional<bench::Figures> figures = {};
  std::string state = "-";
  std::string cpu = "-";
  std::string problems = {};
};

struct LiveRun {
  bench::Meeting meeting;
  bench::Alignment alignment = {};
  std::string state;
  std::string cpu;
  std::string problems;
  bool ok = false;
};

// The room as each meeting starts: the output on the speakers, the microphone on its feed.
void restore_room(std::uint32_t room) {
  bench::VoiceSession control(room);
  if (!control.set_default_sink("speakers") || !control.set_default_source("fakemic") ||
      !control.move_room_input("speakers.monitor") || !control.move_room_output("micfeed") ||
      !control.mute_room(false)) {
    std::printf("the room could not be restored\n");
  }
}

LiveRun run_live(const Scenario& scenario, bool stage_on, const std::vector<float>& far,
                 double seconds, double event_at, std::uint32_t room) {
  LiveRun run;
  pulse::PulseOptions options;
  options.echo_cancellation = [stage_on] {
    return voice::EchoCancellationChoice{.enabled = stage_on, .problem = {}};
  };
  pulse::PulseAudioSystem system(options);
  bench::VoiceSession session(room);
  if (!session.mute_room(!scenario.room)) {
    run.problems += "the room's loopback is not there; ";
  }
  auto capture = pemvira::audio::SystemAudioCapture::start(system);
  if (!capture) {
    run.problems = "start failed: " + capture.error().log_detail + " (" + system.last_failure() + ")";
    return run;
  }
  std::vector<std::string> states{state_name(system.voice_stage_state())};
  std::vector<std::pair<std::string, unsigned>> sources{
      {std::string(pemvira::audio::CAPTURE_DEVICE_UID), 2}, {"fakemic", 1}, {"speakersref", 1}};
  if (scenario.event == Event::output) {
    sources.push_back({"headphonesref", 1});
  }
  if (scenario.event == Event::microphone) {
    sources.push_back({"fakemic44", 1});
  }
  session.record(sources);
  const double cpu_self = cpu_seconds_self();
  const double cpu_server = cpu_seconds_server();
  const auto began = Clock::now();
  std::optional<std::size_t> far_player, local_player;
  if (scenario.far) {
    far_player = session.play("speakers", far);
  }
  if (scenario.local) {
    local_player = session.play("micfeed", *scenario.local);
  }
  std::optional<double> event_steady;
  const auto end = began + std::chrono::duration<double>(seconds);
  for (auto next = began + 1s; next < end; next += 1s) {
    if (scenario.event != Event::none && !event_steady &&
        next > began + std::chrono::duration<double>(event_at)) {
      std::this_thread::sleep_until(began + std::chrono::duration<double>(event_at));
      event_steady = steady_seconds();
      bool done = true;
      if (scenario.event == Event::output) {
        // The call's audio follows the new default output, and the room now hears that output.
        done = session.set_default_sink("headphones") &&
               (!far_player || session.move_player(*far_player, "headphones")) &&
               session.move_room_input("headphones.monitor");
      } else {
        // Another microphone on a clock of its own, in the same room.
        done = session.set_default_source("fakemic44") &&
               (!local_player || session.move_player(*local_player, "micfeed44")) &&
               session.move_room_output("micfeed44");
      }
      if (!done) {
        run.problems += "the room's change failed; ";
      }
    }
    std::this_thread::sleep_until(next);
    session.snapshot();
    if (const char* s = state_name(system.voice_stage_state()); states.back() != s) {
      states.push_back(s);
    }
  }
  std::this_thread::sleep_until(end);
  session.snapshot();
  const double wall = std::chrono::duration<double>(Clock::now() - began).count();
  char cpu[64];
  std::snprintf(cpu, sizeof cpu, "%.1f / %.1f", (cpu_seconds_self() - cpu_self) / wall * 100,
                (cpu_seconds_server() - cpu_server) / wall * 100);
  run.cpu = cpu;
  for (std::size_t i = 0; i < states.size(); ++i) {
    run.state += (i ? ">" : "") + states[i];
  }
  unsigned underflows = 0, overflows = 0;
  for (const auto& p : session.players()) {
    underflows += p.underflows.load();
  }
  for (const auto& r : session.recordings()) {
    overflows += r.overflows.load();
  }
  if (underflows + overflows > 0) {
    run.problems += "underflows " + std::to_string(underflows) + ", overflows " +
                    std::to_string(overflows) + "; ";
  }
  session.stop();

  auto& recordings = session.recordings();
  // VOICE_KEEP: a folder that keeps the recordings, raw 16-bit at 48 kHz, to listen to.
  if (const std::string keep = env_text("VOICE_KEEP", ""); !keep.empty()) {
    for (const auto& r : recordings) {
      std::ofstream file(keep + "/" + scenario.key + (stage_on ? "-on-" : "-off-") + r.source +
                             ".raw",
                         std::ios::binary);
      file.write(reinterpret_cast<const char*>(r.samples.data()),
                 static_cast<std::streamsize>(r.samples.size() * 2));
    }
  }
  bench::Meeting& m = run.meeting;
  m.channel1 = recordings[0].channel(0);
  m.channel2 = recordings[0].channel(1);
  m.device_clock = recordings[0].clock();
  m.microphones.push_back({recordings[1].channel(0), recordings[1].clock()});
  m.references.push_back({recordings[2].channel(0), recordings[2].clock()});
  if (scenario.event == Event::output) {
    m.references.push_back({recordings[3].channel(0), recordings[3].clock()});
  }
  if (scenario.event == Event::microphone) {
    m.microphones.push_back({recordings[3].channel(0), recordings[3].clock()});
  }
  m.from_seconds = scenario.from_seconds;
  m.microphone_hears_far = scenario.room;
  if (event_steady) {
    m.event_seconds = m.device_clock.frame_at(*event_steady) / kVoiceRate;
  }
  run.ok = !m.channel1.empty();
  if (!run.ok) {
    run.problems += "the device delivered nothing; ";
  }
  m.far = scenario.far ? &far : nullptr;
  m.local = scenario.local;
  return run;
}

// Channel 1 of `meeting` through `canceller` in 10 ms blocks, reset where the room changed; the
// time it took, as a share of the audio's length.
std::pair<std::vector<float>, double> cancel_offline(const bench::Meeting& meeting,
                                                     voice::EchoCanceller& canceller) {
  std::vector<float> out = meeting.channel1;
  const std::size_t block = canceller.frame_size();
  const auto reset_at = meeting.event_seconds
                            ? static_cast<std::size_t>(*meeting.event_seconds * kVoiceRate)
                            : out.size();
  bool reset = false;
  const auto started = Clock::now();
  for (std::size_t i = 0; i + block <= out.size(); i += block) {
    if (!reset && i >= reset_at) {
      canceller.reset();
      reset = true;
    }
    canceller.process(std::span(meeting.channel1).subspan(i, block),
                      std::span(meeting.channel2).subspan(i, block),
                      std::span(out).subspan(i, block));
  }
  const double spent = std::chrono::duration<double>(Clock::now() - started).count();
  return {std::move(out), spent / (static_cast<double>(out.size()) / kVoiceRate)};
}

std::string number(const std::optional<double>& value, const char* format = "%+.1f") {
  if (!value) {
    return "n/a";
  }
  if (*value < -100) {
    return "silent";  // a level ratio with nothing left
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, *value);
  return buffer;
}

void row(const std::string& label, const std::vector<Column>& columns,
         const std::function<std::string(const Column&)>& cell) {
  std::printf("  %-54s", label.c_str());
  for (const Column& c : columns) {
    std::printf(" %15s", cell(c).c_str());
  }
  std::printf("\n");
}

using Pick = std::function<std::optional<double>(const bench::Figures&)>;

void figure_row(const std::string& label, const std::vector<Column>& columns, const Pick& pick,
                const char* format = "%+.1f") {
  row(label, columns, [&](const Column& c) {
    return c.figures ? number(pick(*c.figures), format) : std::string("-");
  });
}

std::optional<double> difference(const std::optional<double>& a, const std::optional<double>& b) {
  return a && b ? std::optional(*a - *b) : std::nullopt;
}

void print_table(const Scenario& scenario, const std::vector<Column>& columns, double seconds) {
  std::printf("\n%s (%.0f s; figures from %.0f s)\n", scenario.title.c_str(), seconds,
              scenario.from_seconds);
  row("", columns, [](const Column& c) { return c.name; });
  row("stage state", columns, [](const Column& c) { return c.state; });
  const bool echo = scenario.far && scenario.room;
  if (echo) {
    figure_row(scenario.event == Event::none
                   ? "echo left: ch1 vs mic, far end alone (dB; <= -20)"
                   : "echo left before the change (dB; <= -20)",
               columns, [](const auto& f) { return f.echo_db; });
  }
  if (scenario.event != Event::none) {
    row("recovery: echo 20 dB down again after (s; <= 3)", columns, [](const Column& c) {
      if (!c.figures) {
        return std::string("-");
      }
      return c.figures->recovery_never ? std::string("never") : number(c.figures->recovery_s, "%.1f");
    });
    figure_row("echo left from 3 s after the change (dB)", columns,
               [](const auto& f) { return f.echo_after_db; });
  }
  if (!echo || !scenario.far) {
    figure_row(scenario.room ? "level: ch1 vs mic (dB; within 3)" : "level: ch1 vs mic (dB; within 1)",
               columns, [](const auto& f) { return f.level_db; });
  }
  if (scenario.local && scenario.far) {
    figure_row("local voice: ch1 vs mic, fitted (dB; within 3)", columns,
               [](const auto& f) { return f.local_db; });
    if (scenario.room) {
      figure_row("local voice to the rest in ch1 (dB)", columns,
                 [](const auto& f) { return f.local_to_rest_ch1_db; });
      figure_row("local voice to the rest in the mic (dB)", columns,
                 [](const auto& f) { return f.local_to_rest_mic_db; });
      figure_row("  ch1 better than the mic by (dB; >= 6)", columns, [](const auto& f) {
        return difference(f.local_to_rest_ch1_db, f.local_to_rest_mic_db);
      });
      figure_row("  echo in it: far end fitted, ch1 vs mic (dB)", columns,
                 [](const auto& f) { return f.double_talk_echo_db; });
    }
  }
  if (scenario.local && (!scenario.far || !scenario.room)) {
    row("gated 100 ms blocks of talk (of all; 0)", columns, [](const Column& c) {
      if (!c.figures || !c.figures->gated) {
        return std::string("-");
      }
      return std::to_string(*c.figures->gated) + "/" + std::to_string(c.figures->talk_blocks);
    });
    row("  the lowest block, ch1 vs mic (dB at s)", columns, [](const Column& c) {
      if (!c.figures || !c.figures->worst_block_db) {
        return std::string("-");
      }
      return number(c.figures->worst_block_db) + " @" + number(c.figures->worst_block_s, "%.1f");
    });
  }
  const char* when[2] = {"", " after the change"};
  for (int i = 0; i < (scenario.event != Event::none ? 2 : 1); ++i) {
    if (scenario.local) {
      figure_row(std::string("ch1 behind the raw mic") + when[i] + " (ms)", columns,
                 [i](const auto& f) { return f.mic_delay_ms[i]; }, "%.1f");
      const auto& baseline =
          columns[0].name == "stage off" ? columns[0].figures : std::optional<bench::Figures>();
      figure_row("  added over stage off (ms; <= 30)", columns, [&, i](const auto& f) {
        return baseline ? difference(f.mic_delay_ms[i], baseline->mic_delay_ms[i]) : std::nullopt;
      });
    }
    if (scenario.far) {
      figure_row(std::string("ch2 behind the output's reference") + when[i] + " (ms)", columns,
                 [i](const auto& f) { return f.output_delay_ms[i]; }, "%.1f");
    }
    if (scenario.local && scenario.far) {
      figure_row(std::string("  ch1 minus ch2") + when[i] + " (ms; within 5)", columns,
                 [i](const auto& f) { return f.channel_offset_ms[i]; });
    }
  }
  const auto range_row = [&](const std::string& label, auto pick) {
    row(label, columns, [&](const Column& c) {
      const auto range = c.figures ? pick(*c.figures) : std::nullopt;
      return range ? number(range->first, "%.1f") + ".." + number(range->second, "%.1f")
                   : std::string("-");
    });
  };
  if (scenario.local) {
    range_row("ch1's delay over the meeting (ms, 5th..95th %)",
              [](const auto& f) { return f.mic_delay_range; });
  }
  if (scenario.far) {
    range_row("ch2's delay over the meeting (ms, 5th..95th %)",
              [](const auto& f) { return f.output_delay_range; });
  }
  row("delay jumps >= 1 ms in ch1 / ch2 (count)", columns, [&](const Column& c) {
    if (!c.figures) {
      return std::string("-");
    }
    return (scenario.local ? std::to_string(c.figures->steps_ch1.size()) : std::string("-")) +
           " / " + (scenario.far ? std::to_string(c.figures->steps_ch2.size()) : std::string("-"));
  });
  row("gaps >= 5 ms in the local voice / ch2 (count)", columns, [&](const Column& c) {
    if (!c.figures) {
      return std::string("-");
    }
    return (scenario.local ? std::to_string(c.figures->gaps_ch1.size()) : std::string("-")) +
           " / " + (scenario.far ? std::to_string(c.figures->gaps_ch2.size()) : std::string("-"));
  });
  row("CPU, % of a core: bench / server (offline: canceller)", columns,
      [](const Column& c) { return c.cpu; });
  for (const Column& c : columns) {
    // Where the gaps and jumps were (the first few of each channel).
    const auto list = [](const std::vector<std::pair<double, double>>& events, const char* channel,
                         const char* format) {
      std::string text;
      for (std::size_t i = 0; i < events.size() && i < 5; ++i) {
        text += std::string(text.empty() ? "" : ", ") + channel + " " +
                number(events[i].first, "%.2f") + " s " + number(events[i].second, format) + " ms";
      }
      return text + (events.size() > 5 ? ", ..." : "");
    };
    std::string events;
    if (c.figures) {
      for (const auto& [what, text] :
           {std::pair("gaps at ", list(c.figures->gaps_ch1, "ch1", "%.0f") +
                                      (c.figures->gaps_ch1.empty() || c.figures->gaps_ch2.empty() ? "" : ", ") +
                                      list(c.figures->gaps_ch2, "ch2", "%.0f")),
            std::pair("jumps at ", list(c.figures->steps_ch1, "ch1", "%+.1f") +
                                       (c.figures->steps_ch1.empty() || c.figures->steps_ch2.empty() ? "" : ", ") +
                                       list(c.figures->steps_ch2, "ch2", "%+.1f"))}) {
        if (!text.empty()) {
          events += (events.empty() ? "" : "; ") + std::string(what) + text;
        }
      }
    }
    if (!c.problems.empty() || !events.empty()) {
      std::printf("  %s: %s%s\n", c.name.c_str(), c.problems.c_str(), events.c_str());
    }
  }
  std::fflush(stdout);
}

// What the room does to the far end: its echo in the microphone against the output's reference,
// by fitting the far end's speech into both.
void print_room(const bench::Meeting& meeting) {
  if (!meeting.far || meeting.microphones.empty() || meeting.references.empty()) {
    return;
  }
  const auto mic = bench::fit_signal(meeting.microphones[0].samples, *meeting.far);
  const auto ref = bench::fit_signal(meeting.references[0].samples, *meeting.far);
  double e_mic = 0, e_ref = 0;
  for (float v : mic.component) {
    e_mic += static_cast<double>(v) * v;
  }
  for (float v : ref.component) {
    e_ref += static_cast<double>(v) * v;
  }
  std::vector<double> delays;
  for (std::size_t k = 0; k < mic.windows.size() && k < ref.windows.size(); ++k) {
    if (mic.windows[k].found && ref.windows[k].found) {
      const double at = static_cast<double>(ref.windows[k].source_begin);
      delays.push_back((meeting.microphones[0].clock.when(at + static_cast<double>(mic.windows[k].lag)) -
                        meeting.references[0].clock.when(at + static_cast<double>(ref.windows[k].lag))) *
                       1000);
    }
  }
  std::sort(delays.begin(), delays.end());
  std::printf("room, measured: the microphone hears the output %+.2f dB, %s ms behind it "
              "(median of %zu windows, range %s..%s)\n",
              10 * std::log10(std::max(e_mic, 1e-20) / std::max(e_ref, 1e-20)),
              delays.empty() ? "n/a" : number(delays[delays.size() / 2], "%.1f").c_str(),
              delays.size(), delays.empty() ? "n/a" : number(delays.front(), "%.1f").c_str(),
              delays.empty() ? "n/a" : number(delays.back(), "%.1f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FAR.raw LOCAL.raw\n", argv[0]);
    return 2;
  }
  const double seconds = env_number("VOICE_SECONDS", 15);
  const double event_at = env_number("VOICE_EVENT_AT", 7);
  const double lead = env_number("VOICE_LEAD", 5);
  const std::string chosen = env_text("VOICE_SCENARIOS", "all");
  const std::string stages = env_text("VOICE_STAGES", "off on");
  const std::vector<float> far_speech = read_speech(argv[1]);
  const std::vector<float> local_speech = read_speech(argv[2]);
  if (far_speech.empty() || local_speech.empty()) {
    std::fprintf(stderr, "no speech in %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  // A second past the meeting: the players run a little past the recordings' end.
  const std::vector<float> far = looped(far_speech, seconds + 1);
  const std::vector<float> local = looped(local_speech, seconds + 1);
  const std::vector<float> local_after_lead = in_spans(local, {{lead, seconds + 1}});
  const std::vector<float> local_now_and_then =
      in_spans(local, {{2, 5}, {event_at + 4, event_at + 7}});

  const std::vector<Scenario> scenarios{
      {"far", "far end alone", true, nullptr, true, Event::none, 5},
      {"local", "local speaker alone", false, &local, true, Event::none, 1},
      {"double", "both at once (double talk, the far end alone for the first " +
                     number(lead, "%.0f") + " s)",
       true, &local_after_lead, true, Event::none, lead},
      {"headset", "headset: no room, both talk", true, &local, false, Event::none, 1},
      {"output", "output switched to the headphones at " + number(event_at, "%.0f") +
                     " s (the room follows)",
       true, &local_now_and_then, true, Event::output, 5},
      {"microphone", "microphone changed to fakemic44 at " + number(event_at, "%.0f") +
                         " s (44.1 kHz, in the same room)",
       true, &local_now_and_then, true, Event::microphone, 5},
  };

  const auto room = static_cast<std::uint32_t>(env_number("VOICE_ROOM_MODULE", PA_INVALID_INDEX));
  restore_room(room);
  if (const auto volume = bench::VoiceSession(room).room_volume()) {
    std::printf("room loopback volume on the server: %+.2f dB\n", 20 * std::log10(*volume));
  }
  for (const Scenario& scenario : scenarios) {
    if (!listed(chosen, scenario.key)) {
      continue;
    }
    std::vector<Column> columns;
    std::optional<LiveRun> off;
    for (const bool on : {false, true}) {
      if (!listed(stages, on ? "on" : "off")) {
        continue;
      }
      LiveRun run = run_live(scenario, on, far, seconds, event_at, room);
      restore_room(room);
      Column column{.name = on ? "speex (stage)" : "stage off"};
      column.state = run.state;
      column.cpu = run.cpu;
      column.problems = run.problems;
      if (run.ok) {
        run.alignment = bench::align(run.meeting);
        column.figures = bench::figures_of(run.meeting, run.alignment, true);
      }
      columns.push_back(std::move(column));
      if (!on && run.ok) {
        off = std::move(run);
      }
    }
    if (off) {
      if (scenario.key == "far") {
        print_room(off->meeting);
      }
      const std::pair<const char*, std::function<std::unique_ptr<voice::EchoCanceller>()>>
          cancellers[] = {
              {"speex (offline)", [] { return voice::make_echo_canceller(kVoiceRate); }},
              {"webrtc (offline)", [] { return bench::make_webrtc_echo_canceller(kVoiceRate); }},
          };
      for (const auto& [name, make] : cancellers) {
        auto canceller = make();
        bench::Meeting cleaned = off->meeting;
        auto [channel1, share] = cancel_offline(off->meeting, *canceller);
        cleaned.channel1 = std::move(channel1);
        Column column{.name = name, .figures = bench::figures_of(cleaned, off->alignment, false)};
        column.cpu = number(share * 100, "%.1f");
        columns.push_back(std::move(column));
      }
    }
    print_table(scenario, columns, seconds);
  }
  return 0;
}
