// Starts a capture on the sound server and holds it until killed: the stand-in for a run of the
// program that dies with its device still built. Prints "ready" once the device exists.
#include <unistd.h>

#include <cstdio>

#include "system_audio/pulse/pulse_audio_system.hpp"
#include "system_audio/system_audio_capture.hpp"

int main() {
  pemvira::audio::pulse::PulseAudioSystem system;
  auto capture = pemvira::audio::SystemAudioCapture::start(system);
  if (!capture) {
    std::printf("failed: %s\n", capture.error().log_detail.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    pause();
  }
}
