#include "main/meeting_capture_handler.hpp"

#include "main/awake_while_recording.hpp"

namespace pemvira::app {

std::optional<shell::CommandResult> handle_meeting_capture_command(
    const shell::AppHandle& handle, const shell::Invocation& invocation) {
  auto result = dispatch_meeting_capture_command(handle, invocation.command);
  // Whatever the command did, the system stays awake exactly while a capture is live.
  if (invocation.command == kStartMeetingCapture || invocation.command == kStopMeetingCapture) {
    if (auto* capture = handle.try_state<MeetingCapture>()) {
      keep_awake_while_live(handle, *capture);
    }
  }
  return result;
}

}  // namespace pemvira::app
