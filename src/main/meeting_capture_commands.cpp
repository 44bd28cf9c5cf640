#include "main/meeting_capture_commands.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "main/capture_info.hpp"
#include "system_audio/capture_device.hpp"

namespace pemvira::app {
namespace {

std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump();
}

}  // namespace

shell::CommandResult meeting_capture_supported() {
  return "true";
}

shell::CommandResult start_meeting_capture(MeetingCapture& capture, CaptureGeneration& generation) {
  return capture.with_slot([&](MeetingCapture::Slot& slot) -> shell::CommandResult {
    if (slot) {
      // Kept only while its device still exists (the sound server may have restarted without
      // it) and the microphone it was built on is still the default.
      if (!slot->device_lost() && !slot->input_changed()) {
        return capture_info_json({std::string(audio::CAPTURE_DEVICE_NAME), generation.current()});
      }
      // Both devices carry the same fixed UID, so the old one goes before the new is built.
      slot.reset();
    }
    auto started = audio::SystemAudioCapture::start(capture.audio_system());
    if (!started) {
      // The log detail is already in the capture log; the page gets the user message only.
      return std::unexpected(json_string(started.error().user_message));
    }
    slot.emplace(std::move(*started));
    return capture_info_json({std::string(audio::CAPTURE_DEVICE_NAME), generation.advance()});
  });
}

shell::CommandResult stop_meeting_capture(MeetingCapture& capture) {
  capture.with_slot([](MeetingCapture::Slot& slot) { slot.reset(); });
  return "null";
}

shell::CommandResult state_not_managed(std::string_view type_name) {
  return std::unexpected(json_string("state not managed: " + std::string(type_name)));
}

}  // namespace pemvira::app
