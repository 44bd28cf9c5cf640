// Keeping the system awake while a meeting is recorded: an hour-long meeting on a laptop nobody
// touches must not end when the idle timer suspends it. The hold follows the capture slot (taken
// when a start leaves a capture live, ended when the slot is empty), ends when the page that
// recorded is gone with its web process (the page takes it again with its next start), and ends
// with the event loop. The screen may still lock.
#pragma once

#include <string_view>

#include "main/meeting_capture.hpp"
#include "shell/app_handle.hpp"

namespace pemvira::app {

// What the system shows as the reason of the hold.
inline constexpr std::string_view kRecordingAwakeReason = "PEMVIRA で会議を録音しています";

// Takes the hold while `capture` holds a live capture, ends it otherwise.
void keep_awake_while_live(const shell::AppHandle& app, MeetingCapture& capture);

// The web process of the page ended: the recording it made has ended with it.
void end_awake_hold(const shell::AppHandle& app);

}  // namespace pemvira::app
