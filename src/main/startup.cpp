#include "main/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "main/awake_while_recording.hpp"
#include "main/base_url.hpp"
#include "main/capture_release.hpp"
#include "main/meeting_capture.hpp"
#include "main/meeting_capture_handler.hpp"
#include "main/navigation_policy.hpp"
#include "main/pending_login.hpp"
#include "main/sign_in.hpp"
#include "shell/app_config.hpp"
#include "system_audio/capture_messages.hpp"

namespace pemvira::app {

StartupParts desktop_parts(audio::AudioSystem& audio) {
  return StartupParts{
      .manage_state =
          [&audio](shell::Builder& builder) {
            builder.manage<PendingLogin>();
            builder.manage<MeetingCapture>(audio);
            builder.manage<CaptureGeneration>();
          },
      .command_handler = handle_meeting_capture_command,
      .build_config = [] { return shell::build_app_config(); },
      .setup = SetupParts{.base_url = app_base_url,
                          .decide_navigation = decide_navigation,
                          .handle_callback = handle_callback},
      // A macOS process tap ends with the process; the Linux device's modules belong to the
      // sound server and would stay, microphone open, until the next run removed them.
      .on_loop_end = audio::kBuildPlatform == audio::Platform::linux_desktop
                         ? std::function<void(const shell::AppHandle&)>(release_capture_at_loop_end)
                         : nullptr,
      // The page that recorded is gone; the capture stays until a stop or the next start, but
      // nothing records any more, so the system may sleep again.
      .on_web_process_ended = end_awake_hold,
  };
}

int run_startup(std::unique_ptr<shell::Backend> backend, StartupParts parts, LoopEnd end) {
  shell::Builder builder(std::move(backend));
  builder.register_opener(shell::OpenerOptions{.intercept_link_clicks = true});
  builder.register_url_scheme_handler();
  parts.manage_state(builder);
  builder.invoke_handler(std::move(parts.command_handler));
  builder.setup([setup = std::move(parts.setup)](const shell::AppHandle& app) {
    return run_setup(app, setup);
  });

  shell::AppConfig config = build_config_or_exit(parts.build_config);

  auto app = builder.build(std::move(config));
  if (!app) {
    std::fprintf(stderr, "failed to start PEMVIRA desktop shell: %s\n",
                 app.error().message.c_str());
    std::fflush(stderr);
    std::exit(101);
  }

  // Of the loop's events the program reacts to its end and to a web process that ended.
  auto on_event = [on_loop_end = std::move(parts.on_loop_end),
                   on_web_process_ended = std::move(parts.on_web_process_ended)](
                      const shell::AppHandle& app, shell::RunEvent event) {
    if (event == shell::RunEvent::loop_ended && on_loop_end) {
      on_loop_end(app);
    }
    if (event == shell::RunEvent::web_process_ended && on_web_process_ended) {
      on_web_process_ended(app);
    }
  };
  if (end == LoopEnd::exit_process) {
    app->run(on_event);
  }
  return app->run_return(on_event);
}

void run_desktop(std::unique_ptr<shell::Backend> backend,
                 std::unique_ptr<audio::AudioSystem> audio) {
  // The audio system stays alive until the process ends, as every managed state does.
  run_startup(std::move(backend), desktop_parts(*audio), LoopEnd::exit_process);
  std::abort();  // unreachable: the loop's end ends the process
}

}  // namespace pemvira::app
