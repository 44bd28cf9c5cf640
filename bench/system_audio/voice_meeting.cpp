/*
 * Runs one meeting on the live capture device and gathers what was recorded of it. meet() starts
 * the device, then the recordings, then the talkers, and polls the stage once a second, making the
 * room's change on the way. After session.stop() it turns the recordings into a Meeting, finding
 * each by its place in the list of sources. The change is timed on the steady clock, which lets
 * the device's clock place it in the recording. Failures are gathered as text for the table; only
 * a device that does not start ends the meeting early.
 */
#include "voice_meeting.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "system_audio/capture_device.hpp"
#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"

namespace pemvira::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace pulse = audio::pulse;
namespace voice = audio::voice;

// On the steady clock because frame_at() is later given this value to find the device frame of the
// room's change.
double steady_seconds() {
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// User and system time of the whole process, all threads together, so the player, the recorder and
// the capture system count as one. Only differences between two readings mean anything.
double cpu_seconds_self() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server's processes' CPU time so far (utime and stime of /proc/PID/stat).
double cpu_seconds_server(const std::string& server_pids) {
  std::istringstream pids(server_pids);
  double total = 0;
  for (std::string pid; pids >> pid;) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or a ")", so the fields
    // are counted from the last one. A process that has gone gives an empty text and adds nothing.
    const auto close = text.rfind(')');
    if (close == std::string::npos) {
      continue;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // The text now begins at the state, which is field 3 of the line; utime is field 14 and stime
    // field 15.
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) {
        utime = std::stod(field);
      } else if (i == 15) {
        stime = std::stod(field);
        break;
      }
    }
    // Both are in clock ticks: at 100 ticks a second, 250 of utime and 50 of stime make 3.0 s.
    total += (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
}

// Has no default case, so a compiler that checks switches can point out a state added to the enum
// but not here. The names are joined into the table's state cell.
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
    case pulse::VoiceStageState::handing_back:
      return "handing back";
  }
  return "?";
}

}  // namespace

void restore_room(const Room& room) {
  VoiceSession control(room.loopback_module);
  // The steps run in this order and stop at the first that fails, so the one message covers
  // whatever was left undone after it.
  if (!control.set_default_sink("speakers") || !control.set_default_source("fakemic") ||
      !control.move_room_input("speakers.monitor") || !control.move_room_output("micfeed") ||
      !control.mute_room(false)) {
    std::printf("the room could not be restored\n");
  }
}

// The returned Meeting points at `far` and the scenario's local speech rather than copying them,
// so both must outlive the result.
LiveMeeting meet(const Scenario& scenario, bool stage_on, const std::vector<float>& far,
                 double seconds, double change_at, const Room& room) {
  LiveMeeting run;
  pulse::PulseOptions options;
  options.echo_cancellation = [stage_on] {
    return voice::EchoCancellationChoice{.enabled = stage_on, .problem = {}};
  };
  pulse::PulseAudioSystem system(options);
  VoiceSession session(room.loopback_module);
  // Set for each meeting, since the one before may have left the loopback the other way. False
  // also means that no stream of the module was found; the meeting still goes on.
  if (!session.mute_room(!scenario.room)) {
    run.problems += "the room's loopback is not there; ";
  }
  auto capture = pemvira::audio::SystemAudioCapture::start(system);
  if (!capture) {
    run.problems =
        "start failed: " + capture.error().log_detail + " (" + system.last_failure() + ")";
    return run;
  }
  // Begins with the state at the start; later polls add a state only when it differs from the
  // last. One that comes and goes between two polls is not seen.
  std::vector<std::string> states{state_name(system.voice_stage_state())};
  // The order matters: the recordings are read back by index below. 0 is the device with its two
  // channels, 1 the microphone, 2 the speakers' reference, and 3 the source a change brings in, of
  // which there is at most one.
  std::vector<std::pair<std::string, unsigned>> sources{
      {std::string(pemvira::audio::CAPTURE_DEVICE_UID), 2}, {"fakemic", 1}, {"speakersref", 1}};
  if (scenario.change == RoomChange::output) {
    sources.push_back({"headphonesref", 1});
  }
  if (scenario.change == RoomChange::microphone) {
    sources.push_back({"fakemic44", 1});
  }
  // The room's changes move the defaults and the talkers; each recording stays on its source.
  session.record(sources, RecordingMoves::refused);
  // Read before the talkers start, so that their playing is counted.
  const double cpu_self = cpu_seconds_self();
  const double cpu_server = cpu_seconds_server(room.server_pids);
  const auto began = Clock::now();
  std::optional<std::size_t> far_player, local_player;
  if (scenario.far) {
    far_player = session.play_speech("speakers", far);
  }
  if (scenario.local) {
    local_player = session.play_speech("micfeed", *scenario.local);
  }
  std::optional<double> change_steady;
  const auto end = began + std::chrono::duration<double>(seconds);
  // Ticks fall at whole seconds strictly before the end. The change is made in the first tick past
  // change_at: with 20, the tick for 21 s sleeps until 20, makes the change, then sleeps on to 21.
  // In a 60 s meeting the last tick is 59, so change_at must be below 59 for the change to happen.
  for (auto next = began + 1s; next < end; next += 1s) {
    if (scenario.change != RoomChange::none && !change_steady &&
        next > began + std::chrono::duration<double>(change_at)) {
      std::this_thread::sleep_until(began + std::chrono::duration<double>(change_at));
      // Taken before the moves, so recovery is counted from the start of the change and includes
      // the time the server needs for it.
      change_steady = steady_seconds();
      bool done = true;
      if (scenario.change == RoomChange::output) {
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
  // CPU seconds over wall seconds: 3 s used in 60 s is 5.0, and several busy cores can take it
  // past 100.
  std::snprintf(cpu, sizeof cpu, "%.1f / %.1f", (cpu_seconds_self() - cpu_self) / wall * 100,
                (cpu_seconds_server(room.server_pids) - cpu_server) / wall * 100);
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
  if (!room.keep.empty()) {
    for (const auto& r : recordings) {
      std::ofstream file(
          room.keep + "/" + scenario.key + (stage_on ? "-on-" : "-off-") + r.source + ".raw",
          std::ios::binary);
      // Bare 16-bit samples without a header; a source with two channels has them interleaved.
      file.write(reinterpret_cast<const char*>(r.samples.data()),
                 static_cast<std::streamsize>(r.samples.size() * 2));
    }
  }
  Meeting& m = run.meeting;
  m.channel1 = recordings[0].channel(0);
  m.channel2 = recordings[0].channel(1);
  m.device_clock = recordings[0].clock();
  m.microphones.push_back({recordings[1].channel(0), recordings[1].clock()});
  m.references.push_back({recordings[2].channel(0), recordings[2].clock()});
  if (scenario.change == RoomChange::output) {
    m.references.push_back({recordings[3].channel(0), recordings[3].clock()});
  }
  if (scenario.change == RoomChange::microphone) {
    m.microphones.push_back({recordings[3].channel(0), recordings[3].clock()});
  }
  m.from_seconds = scenario.from_seconds;
  m.microphone_hears_far = scenario.room;
  // Stays unset when no change was made, and the meeting then has no event to split its figures
  // at.
  if (change_steady) {
    m.event_seconds = m.device_clock.frame_at(*change_steady) / kVoiceRate;
  }
  // An empty first channel is the only thing that clears ok here; other problems are reported
  // beside figures that can still be worked out.
  run.ok = !m.channel1.empty();
  if (!run.ok) {
    run.problems += "the device delivered nothing; ";
  }
  m.far = scenario.far ? &far : nullptr;
  m.local = scenario.local;
  return run;
}

}  // namespace pemvira::bench
