// The echo canceller on the Linux capture device's microphone channel, in a simulated room. Run it
// on a server with the stand-ins of voice_channel_bench.sh: the room's loopback (module
// VOICE_ROOM_MODULE) carries the default output's monitor into the microphone's feed ("micfeed",
// heard by "fakemic"), and "speakersref" and "headphonesref" are mono sources over the two
// outputs' monitors. Asserts nothing.
//
//   voice-channel-bench FAR.raw LOCAL.raw
//
// The two files are the talkers' speech, mono 16-bit at 48 kHz: the far end plays into the
// default output, the local speaker into the microphone's feed. Each meeting builds the device
// through SystemAudioCapture, once with the canceller off and once on, and records in one client,
// from the same moment, the device (2 channels), the raw microphone and the output's reference.
// The stage-off recording's two channels are also run through speexdsp and webrtc offline, as the
// stage would run them. The meeting: voice_meeting.hpp; its figures: voice_figures.hpp; the
// table: voice_table.hpp.
//
// Environment: VOICE_SECONDS (each meeting, 15), VOICE_EVENT_AT (the room changes here, 7),
// VOICE_LEAD (double talk: the far end alone first, 5), VOICE_SCENARIOS (of far, local, double,
// headset, output, microphone; all), VOICE_STAGES (off, on; both), VOICE_SERVER_PIDS (the
// server's processes, for their CPU), VOICE_ROOM_MODULE (the room's loopback module),
// VOICE_KEEP (a folder to keep the recordings in).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "system_audio/voice/echo_canceller.hpp"
#include "voice_figures.hpp"
#include "voice_meeting.hpp"
#include "voice_session.hpp"
#include "voice_table.hpp"
#include "webrtc_echo_canceller.hpp"

namespace {

using Clock = std::chrono::steady_clock;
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
      const double d = std::min(static_cast<double>(i) - from * kVoiceRate,
                                to * kVoiceRate - static_cast<double>(i));
      gain[i] = static_cast<float>(std::min(1.0, d / fade));
    }
  }
  for (std::size_t i = 0; i < speech.size(); ++i) {
    speech[i] *= gain[i];
  }
  return speech;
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

  const std::vector<bench::Scenario> scenarios{
      {"far", "far end alone", true, nullptr, true, bench::RoomChange::none, 5},
      {"local", "local speaker alone", false, &local, true, bench::RoomChange::none, 1},
      {"double",
       "both at once (double talk, the far end alone for the first " + bench::number(lead, "%.0f") +
           " s)",
       true, &local_after_lead, true, bench::RoomChange::none, lead},
      {"headset", "headset: no room, both talk", true, &local, false, bench::RoomChange::none, 1},
      {"output",
       "output switched to the headphones at " + bench::number(event_at, "%.0f") +
           " s (the room follows)",
       true, &local_now_and_then, true, bench::RoomChange::output, 5},
      {"microphone",
       "microphone changed to fakemic44 at " + bench::number(event_at, "%.0f") +
           " s (44.1 kHz, in the same room)",
       true, &local_now_and_then, true, bench::RoomChange::microphone, 5},
  };

  const bench::Room room{.loopback_module = static_cast<std::uint32_t>(
                             env_number("VOICE_ROOM_MODULE", PA_INVALID_INDEX)),
                         .server_pids = env_text("VOICE_SERVER_PIDS", ""),
                         .keep = env_text("VOICE_KEEP", "")};
  bench::restore_room(room);
  if (const auto volume = bench::VoiceSession(room.loopback_module).room_volume()) {
    std::printf("room loopback volume on the server: %+.2f dB\n", 20 * std::log10(*volume));
  }
  for (const bench::Scenario& scenario : scenarios) {
    if (!listed(chosen, scenario.key)) {
      continue;
    }
    std::vector<bench::Column> columns;
    std::optional<bench::LiveMeeting> off;
    for (const bool on : {false, true}) {
      if (!listed(stages, on ? "on" : "off")) {
        continue;
      }
      bench::LiveMeeting run = bench::meet(scenario, on, far, seconds, event_at, room);
      bench::restore_room(room);
      bench::Column column{.name = on ? "speex (stage)" : "stage off"};
      column.state = run.state;
      column.cpu = run.cpu;
      column.clock = bench::number(run.meeting.device_clock.spread_ms, "%.1f");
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
        bench::print_room(off->meeting);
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
        bench::Column column{.name = name,
                             .figures = bench::figures_of(cleaned, off->alignment, false)};
        column.cpu = bench::number(share * 100, "%.1f");
        columns.push_back(std::move(column));
      }
    }
    bench::print_table(scenario, columns, seconds);
  }
  return 0;
}
