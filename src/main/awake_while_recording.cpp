#include "main/awake_while_recording.hpp"

#include <optional>
#include <string>

namespace pemvira::app {

void keep_awake_while_live(const shell::AppHandle& app, MeetingCapture& capture) {
  const bool live = capture.with_slot([](MeetingCapture::Slot& slot) { return slot.has_value(); });
  // A loop that no longer takes tasks is ending, and the hold ends with it.
  (void)app.keep_system_awake(live ? std::optional<std::string>(kRecordingAwakeReason)
                                   : std::nullopt);
}

void end_awake_hold(const shell::AppHandle& app) {
  (void)app.keep_system_awake(std::nullopt);
}

}  // namespace pemvira::app
