#include "main/meeting_capture_handler.hpp"

namespace pemvira::app {

std::optional<shell::CommandResult> handle_meeting_capture_command(
    const shell::AppHandle& handle, const shell::Invocation& invocation) {
  return dispatch_meeting_capture_command(handle, invocation.command);
}

}  // namespace pemvira::app
