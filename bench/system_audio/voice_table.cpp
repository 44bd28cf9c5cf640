/*
 * Prints the figures of one scenario as a table, a row for each measure and a column for each way
 * it was run, and separately how the room itself carries sound. print_table() picks its rows by
 * what the scenario holds: far end, local speaker, room, change. Cells go through row() and
 * figure_row(), which take a small function from a column to its text or value. A "-" marks a
 * column without figures or a measure that does not apply, and "n/a" a value that could not be
 * measured. Limits stand in the labels for the reader; nothing here tests them.
 */
#include "voice_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace pemvira::bench {

// `format` must take exactly one double. The text is cut at 31 characters, the buffer less its
// end.
std::string number(const std::optional<double>& value, const char* format) {
  if (!value) {
    return "n/a";
  }
  // Applies to whatever value is passed, not only levels; -100 itself is still printed as a
  // number.
  if (*value < -100) {
    return "silent";  // a level ratio with nothing left
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, *value);
  return buffer;
}

namespace {

void row(const std::string& label, const std::vector<Column>& columns,
         const std::function<std::string(const Column&)>& cell) {
  // Widths are minimums: a label over 54 characters or a cell over 15 is printed whole and pushes
  // the rest of its line to the right.
  std::printf("  %-54s", label.c_str());
  for (const Column& c : columns) {
    std::printf(" %15s", cell(c).c_str());
  }
  std::printf("\n");
}

using Pick = std::function<std::optional<double>(const Figures&)>;

void figure_row(const std::string& label, const std::vector<Column>& columns, const Pick& pick,
                const char* format = "%+.1f") {
  // A column without figures never reaches `pick`, so the picking functions can use the figures
  // unchecked.
  row(label, columns, [&](const Column& c) {
    return c.figures ? number(pick(*c.figures), format) : std::string("-");
  });
}

// a minus b, and empty as soon as either is: 12.0 and 4.5 give 7.5, while 12.0 and nothing give
// nothing.
std::optional<double> difference(const std::optional<double>& a, const std::optional<double>& b) {
  return a && b ? std::optional(*a - *b) : std::nullopt;
}

}  // namespace

void print_table(const Scenario& scenario, const std::vector<Column>& columns, double seconds) {
  std::printf("\n%s (%.0f s; figures from %.0f s)\n", scenario.title.c_str(), seconds,
              scenario.from_seconds);
  row("", columns, [](const Column& c) { return c.name; });
  row("stage state", columns, [](const Column& c) { return c.state; });
  // The microphone carries echo only when the far end talks and the room lets it through; a
  // headset scenario has a far end but no echo.
  const bool echo = scenario.far && scenario.room;
  if (echo) {
    figure_row(scenario.change == RoomChange::none
                   ? "echo left: ch1 vs mic, far end alone (dB; <= -20)"
                   : "echo left before the change (dB; <= -20)",
               columns, [](const auto& f) { return f.echo_db; });
  }
  if (scenario.change != RoomChange::none) {
    row("recovery: echo 20 dB down again after (s; <= 3)", columns, [](const Column& c) {
      if (!c.figures) {
        return std::string("-");
      }
      // Never recovering is kept apart from a missing time: "never" is a result, "n/a" means there
      // was nothing to time.
      return c.figures->recovery_never ? std::string("never")
                                       : number(c.figures->recovery_s, "%.1f");
    });
    figure_row("echo left from 3 s after the change (dB)", columns,
               [](const auto& f) { return f.echo_after_db; });
  }
  if (!echo || !scenario.far) {
    // Printed only for meetings without echo, since taking echo out would itself lower channel 1
    // against the microphone. A headset is held to the tighter 1 dB.
    figure_row(
        scenario.room ? "level: ch1 vs mic (dB; within 3)" : "level: ch1 vs mic (dB; within 1)",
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
      // What the canceller gains for the local voice: +15 dB over the rest in channel 1 and +6 dB
      // in the microphone make +9.0, which meets the 6.
      figure_row("  ch1 better than the mic by (dB; >= 6)", columns, [](const auto& f) {
        return difference(f.local_to_rest_ch1_db, f.local_to_rest_mic_db);
      });
      figure_row("  echo in it: far end fitted, ch1 vs mic (dB)", columns,
                 [](const auto& f) { return f.double_talk_echo_db; });
    }
  }
  if (scenario.local && (!scenario.far || !scenario.room)) {
    // Blocks are compared directly only where the far end does not reach the microphone; with echo
    // in it, a lower block could be echo removed rather than speech cut.
    row("gated 100 ms blocks of talk (of all; 0)", columns, [](const Column& c) {
      if (!c.figures || !c.figures->gated) {
        return std::string("-");
      }
      // As in 3/412: three blocks gated of 412 with talk.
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
  // Index 0 is the whole meeting, or the part before the change, and index 1 the part after it.
  // The same index picks the label's ending and the entry in the figures' arrays.
  for (int i = 0; i < (scenario.change != RoomChange::none ? 2 : 1); ++i) {
    if (scenario.local) {
      figure_row(
          std::string("ch1 behind the raw mic") + when[i] + " (ms)", columns,
          [i](const auto& f) { return f.mic_delay_ms[i]; }, "%.1f");
      // Only a first column named exactly "stage off" serves as the baseline; without it the row
      // below reads n/a in the columns that have figures. The choice yields a copy, which the
      // reference keeps alive for this pass of the loop. `columns` must not be empty when there is
      // a local speaker.
      const auto& baseline =
          columns[0].name == "stage off" ? columns[0].figures : std::optional<Figures>();
      figure_row("  added over stage off (ms; <= 30)", columns, [&, i](const auto& f) {
        return baseline ? difference(f.mic_delay_ms[i], baseline->mic_delay_ms[i]) : std::nullopt;
      });
    }
    if (scenario.far) {
      figure_row(
          std::string("ch2 behind the output's reference") + when[i] + " (ms)", columns,
          [i](const auto& f) { return f.output_delay_ms[i]; }, "%.1f");
    }
    if (scenario.local && scenario.far) {
      // Both channels come from one recording, so their offset carries no error from matching two
      // clocks. The sign tells which is later: positive means channel 1.
      figure_row(std::string("  ch1 minus ch2") + when[i] + " (ms; within 5)", columns,
                 [i](const auto& f) { return f.channel_offset_ms[i]; });
    }
  }
  // Takes any function type because these picks return a pair, low and high, which Pick cannot
  // hold. A range prints as 21.3..24.8.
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
  // A channel whose talker did not play shows "-" instead of 0, so that an unmeasured channel is
  // not taken for one without jumps.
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
  // The delays above are on this machine's clock, by a line through each recording's timing
  // snapshots: a device recording whose snapshots stray far from its line makes them uncertain
  // by as much (the channels' offset is not, as both share it).
  row("device recording's timing spread (ms)", columns, [](const Column& c) { return c.clock; });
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
      // Gaps first, then jumps, each with both channels in one text. The comma between the
      // channels is added only when both have events, and a kind without events leaves no heading
      // behind.
      for (const auto& [what, text] :
           {std::pair("gaps at ",
                      list(c.figures->gaps_ch1, "ch1", "%.0f") +
                          (c.figures->gaps_ch1.empty() || c.figures->gaps_ch2.empty() ? "" : ", ") +
                          list(c.figures->gaps_ch2, "ch2", "%.0f")),
            std::pair(
                "jumps at ",
                list(c.figures->steps_ch1, "ch1", "%+.1f") +
                    (c.figures->steps_ch1.empty() || c.figures->steps_ch2.empty() ? "" : ", ") +
                    list(c.figures->steps_ch2, "ch2", "%+.1f"))}) {
        if (!text.empty()) {
          events += (events.empty() ? "" : "; ") + std::string(what) + text;
        }
      }
    }
    if (!c.problems.empty() || !events.empty()) {
      // Problems gathered during the meeting end in "; ", so the events can follow them directly.
      std::printf("  %s: %s%s\n", c.name.c_str(), c.problems.c_str(), events.c_str());
    }
  }
  // Output to a pipe or file is buffered; flushing shows this table before the next meeting
  // begins.
  std::fflush(stdout);
}

void print_room(const Meeting& meeting) {
  // The room is measured by the far end's speech, so this needs the speech, a microphone and an
  // output reference, and prints nothing if one is missing.
  if (!meeting.far || meeting.microphones.empty() || meeting.references.empty()) {
    return;
  }
  // The same signal is fitted to both recordings, so each component holds only the far end's part
  // and other sound in the microphone hardly counts.
  const auto mic = fit_signal(meeting.microphones[0].samples, *meeting.far);
  const auto ref = fit_signal(meeting.references[0].samples, *meeting.far);
  double e_mic = 0, e_ref = 0;
  for (float v : mic.component) {
    e_mic += static_cast<double>(v) * v;
  }
  for (float v : ref.component) {
    e_ref += static_cast<double>(v) * v;
  }
  std::vector<double> delays;
  for (std::size_t k = 0; k < mic.windows.size() && k < ref.windows.size(); ++k) {
    // Window k is the same stretch of speech in both fits, so a pair is usable only if both
    // recordings matched it.
    if (mic.windows[k].found && ref.windows[k].found) {
      const double at = static_cast<double>(ref.windows[k].source_begin);
      // Signal sample plus lag is the frame in each recording, and each clock turns its own frame
      // into a time. Frames falling at 2.050 s in the microphone and 2.005 s in the reference give
      // 45 ms.
      delays.push_back(
          (meeting.microphones[0].clock.when(at + static_cast<double>(mic.windows[k].lag)) -
           meeting.references[0].clock.when(at + static_cast<double>(ref.windows[k].lag))) *
          1000);
    }
  }
  // The median and the range below are read by position. With an even number the upper middle is
  // taken: of four delays, the third.
  std::sort(delays.begin(), delays.end());
  // The texts number() returns live until the whole printf call has ended, so their c_str()
  // pointers hold that long.
  std::printf(
      "room, measured: the microphone hears the output %+.2f dB, %s ms behind it "
      "(median of %zu windows, range %s..%s)\n",
      10 * std::log10(std::max(e_mic, 1e-20) / std::max(e_ref, 1e-20)),
      delays.empty() ? "n/a" : number(delays[delays.size() / 2], "%.1f").c_str(), delays.size(),
      delays.empty() ? "n/a" : number(delays.front(), "%.1f").c_str(),
      delays.empty() ? "n/a" : number(delays.back(), "%.1f").c_str());
}

}  // namespace pemvira::bench
