// PEMVIRA desktop: one window on the web application, sign-in through the system browser and the
// meeting-capture device. The program reads no argument, settings file or environment variable of
// its own (on Linux it looks at GTK's GSK_RENDERER only to leave a user's choice alone); the process
// arguments go to the platform only.
#include <utility>

#include "main/startup.hpp"
#include "shell/platform_backend.hpp"
#include "system_audio/platform_audio_system.hpp"

int main(int argc, char** argv) {
  auto audio = pemvira::audio::make_platform_audio_system();
  auto backend = pemvira::shell::make_platform_backend(argc, argv);
  pemvira::app::run_desktop(std::move(backend), std::move(audio));
}
