# The echo canceller on the device's microphone channel and what feeds it, shared by the
# platforms' adapters. The canceller is speexdsp's: Debian's libspeexdsp-dev on Linux, Homebrew's
# speexdsp on macOS (found as a static library there, like every library of the bundle).
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)

add_library(pemvira_voice STATIC
  voice/speex_echo_canceller.cpp
  voice/voice_frames.cpp
  voice/voice_setting.cpp)
target_include_directories(pemvira_voice PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_voice PUBLIC pemvira_system_audio PRIVATE PkgConfig::SPEEXDSP)
