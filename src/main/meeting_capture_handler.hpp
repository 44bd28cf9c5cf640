// The command handler the shell calls for every invocation: it takes exactly the three
// meeting-capture commands and declines every other name without touching any state.
#pragma once

#include <optional>
#include <string_view>

#include "main/meeting_capture.hpp"
#include "main/meeting_capture_commands.hpp"
#include "shell/app_handle.hpp"
#include "shell/command.hpp"

namespace pemvira::app {

std::optional<shell::CommandResult> handle_meeting_capture_command(
    const shell::AppHandle& handle, const shell::Invocation& invocation);

// The handler's work over anything that looks up managed state like AppHandle::try_state<T>().
// Names match byte for byte; arguments and grants are not read.
template <class StateLookup>
std::optional<shell::CommandResult> dispatch_meeting_capture_command(const StateLookup& states,
                                                                     std::string_view command) {
  if (command == kMeetingCaptureSupported) {
    return meeting_capture_supported();
  }
  if (command == kStartMeetingCapture) {
    // Both look-ups finish before the capture lock is taken.
    auto* capture = states.template try_state<MeetingCapture>();
    if (capture == nullptr) {
      return state_not_managed("MeetingCapture");
    }
    auto* generation = states.template try_state<CaptureGeneration>();
    if (generation == nullptr) {
      return state_not_managed("CaptureGeneration");
    }
    return start_meeting_capture(*capture, *generation);
  }
  if (command == kStopMeetingCapture) {
    auto* capture = states.template try_state<MeetingCapture>();
    if (capture == nullptr) {
      return state_not_managed("MeetingCapture");
    }
    return stop_meeting_capture(*capture);
  }
  return std::nullopt;
}

}  // namespace pemvira::app
