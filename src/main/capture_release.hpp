// Releasing the live capture when the program ends. On Linux the capture is a set of sound-server
// modules that belong to the server, not to the process: left alone they would keep the
// microphone open and the device listed after the window has gone.
#pragma once

#include <chrono>

#include "main/meeting_capture.hpp"
#include "shell/app_handle.hpp"

namespace pemvira::app {

// How long the end of the program waits for the release.
inline constexpr std::chrono::milliseconds kReleaseAtExitBound{1000};

// Releases the capture held in `capture`, if any, waiting at most `bound`. True when it is done;
// a release that takes longer goes on in the background (`capture` must outlive it), and the next
// start removes whatever it leaves.
bool release_capture_within(MeetingCapture& capture, std::chrono::milliseconds bound);

// At the end of the event loop: releases the capture of `app` within kReleaseAtExitBound.
void release_capture_at_loop_end(const shell::AppHandle& app);

}  // namespace pemvira::app
