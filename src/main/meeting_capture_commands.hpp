// The three commands through which the page reaches the capture. Each answers with JSON text: a
// value resolves the page's call, an error rejects it.
#pragma once

#include <string_view>

#include "main/meeting_capture.hpp"
#include "shell/command.hpp"

namespace pemvira::app {

inline constexpr std::string_view kMeetingCaptureSupported = "meeting_capture_supported";
inline constexpr std::string_view kStartMeetingCapture = "start_meeting_capture";
inline constexpr std::string_view kStopMeetingCapture = "stop_meeting_capture";

// Always `true`; touches no state.
shell::CommandResult meeting_capture_supported();

// Keeps a live capture whose default input is unchanged, or releases it and builds a new one.
// Answers CaptureInfo, or the capture error's user message as a JSON string.
shell::CommandResult start_meeting_capture(MeetingCapture& capture, CaptureGeneration& generation);

// Releases the capture, if any. Always `null`.
shell::CommandResult stop_meeting_capture(MeetingCapture& capture);

// The failure answered when the shell holds no state of the type named.
shell::CommandResult state_not_managed(std::string_view type_name);

}  // namespace pemvira::app
