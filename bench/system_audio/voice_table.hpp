// The voice-channel benchmark's table: one per meeting, a row per figure, a column per canceller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "voice_figures.hpp"
#include "voice_meeting.hpp"

namespace pemvira::bench {

// One column: the live device with the stage off or on, or a canceller run offline over the
// stage-off recording.
struct Column {
  std::string name;
  std::optional<Figures> figures = {};
  std::string state = "-";
  std::string cpu = "-";
  std::string clock = "-";  // the device recording's timing spread, ms
  std::string problems = {};
};

// The rows that `scenario` has figures for, then where gaps and jumps were, and problems.
void print_table(const Scenario& scenario, const std::vector<Column>& columns, double seconds);

// What the room does to the far end: its echo in the microphone against the output's reference,
// by fitting the far end's speech into both.
void print_room(const Meeting& meeting);

// A figure as the table shows it: n/a when missing, "silent" for a level ratio with nothing left.
std::string number(const std::optional<double>& value, const char* format = "%+.1f");

}  // namespace pemvira::bench
