// The program's start-up: register the shell's facilities, the managed state, the command handler
// and the set-up hook; build the configuration on its own thread; build the application; hand the
// main thread to the event loop.
#pragma once

#include <functional>
#include <memory>

#include "main/config_thread.hpp"
#include "main/setup_hook.hpp"
#include "shell/backend.hpp"
#include "shell/builder.hpp"
#include "shell/command.hpp"
#include "system_audio/audio_system.hpp"

namespace pemvira::app {

// Everything start-up wires in. desktop_parts() gives the program's own; tests swap single parts.
struct StartupParts {
  std::function<void(shell::Builder&)> manage_state;  // registers each managed state once
  shell::CommandHandler command_handler;
  ConfigBuilder build_config;
  SetupParts setup;
  // Runs on the main thread once the event loop has ended, before the process exits; may be empty.
  std::function<void(const shell::AppHandle&)> on_loop_end;
  // Runs on the main thread when a window's web process ended abnormally; may be empty.
  std::function<void(const shell::AppHandle&)> on_web_process_ended;
};

// The program's parts: PendingLogin, MeetingCapture (on `audio`, which must outlive the
// application) and CaptureGeneration; the meeting-capture commands; the built-in configuration;
// app_base_url, decide_navigation and handle_callback; on Linux, the release of a live capture when
// the loop ends.
StartupParts desktop_parts(audio::AudioSystem& audio);

enum class LoopEnd {
  exit_process,   // the process ends with the loop's status after on_loop_end (the program)
  return_status,  // the loop's status is returned after the application is dropped (tests)
};

// Start-up steps 1-9 on the calling (main) thread. Start-up failures stop the process with
// status 101 and one line on standard error.
int run_startup(std::unique_ptr<shell::Backend> backend, StartupParts parts, LoopEnd end);

// The program: start-up with its own parts over the platform's backend and audio system. Ends the
// process when the event loop ends.
[[noreturn]] void run_desktop(std::unique_ptr<shell::Backend> backend,
                              std::unique_ptr<audio::AudioSystem> audio);

}  // namespace pemvira::app
