# The echo canceller on the device's microphone channel and what feeds it (speexdsp's canceller,
# Debian's libspeexdsp-dev). The Linux adapter runs it; the macOS adapter has no stage for it yet,
# so the macOS build neither builds it nor needs the library.
if(APPLE)
  return()
endif()
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)

add_library(pemvira_voice STATIC
  voice/added_echo_watch.cpp
  voice/speex_echo_canceller.cpp
  voice/drift_steering.cpp
  voice/rate_converter.cpp
  voice/voice_frames.cpp
  voice/voice_setting.cpp)
target_include_directories(pemvira_voice PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_voice PUBLIC pemvira_system_audio PRIVATE PkgConfig::SPEEXDSP)
