// One meeting on the live capture device in the simulated room of voice_channel_bench.sh: the
// device built through SystemAudioCapture with the echo canceller off or on, the talkers played
// into their sinks, the room changed mid-meeting where the scenario says, and the device, the raw
// microphones and the outputs' references recorded in one client from the same moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voice_figures.hpp"

namespace pemvira::bench {

// What changes mid-meeting: the default output (to the headphones, the room's loopback moved to
// listen there), or the default input (to fakemic44, the talker and the room moved onto its feed).
enum class RoomChange { none, output, microphone };

struct Scenario {
  std::string key;
  std::string title;
  bool far = true;
  const std::vector<float>* local = nullptr;  // what the local speaker says, from the start
  bool room = true;                           // false: a headset, the room's loopback muted
  RoomChange change = RoomChange::none;
  double from_seconds = 5;  // where the figures start
};

// Where the meetings take place.
struct Room {
  std::uint32_t loopback_module;  // the room's loopback
  std::string server_pids;        // the server's processes, for their CPU
  std::string keep;               // a folder that keeps each meeting's recordings, or empty
};

struct LiveMeeting {
  Meeting meeting;
  Alignment alignment = {};
  std::string state;     // the stage's states in turn, as polled each second
  std::string cpu;       // the bench's and the server's share of a core
  std::string problems;  // what went wrong, for the table
  bool ok = false;       // the device delivered audio
};

// `far` is the far end's speech as played (the local speaker's is the scenario's).
LiveMeeting meet(const Scenario& scenario, bool stage_on, const std::vector<float>& far,
                 double seconds, double change_at, const Room& room);

// The room as each meeting starts: the output on the speakers, the microphone on its feed, the
// loopback heard.
void restore_room(const Room& room);

}  // namespace pemvira::bench
