# The Linux adapter of the audio-system boundary, over libpulse (PulseAudio, or PipeWire's
# PulseAudio server).
if(PEMVIRA_DESKTOP_APP AND NOT APPLE)
  pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
  add_library(pemvira_audio_pulse STATIC
    pulse/module_arguments.cpp
    pulse/owned_modules.cpp
    pulse/microphone_stage.cpp
    pulse/output_follower.cpp
    pulse/output_following.cpp
    pulse/system_listeners.cpp
    pulse/server_connection.cpp
    pulse/server_stall.cpp
    pulse/voice_pipe.cpp
    pulse/voice_stage.cpp
    pulse/device_build.cpp
    pulse/device_streams.cpp
    pulse/module_removal.cpp
    pulse/pulse_audio_system.cpp
    pulse/platform_audio_system.cpp)
  target_include_directories(pemvira_audio_pulse PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_audio_pulse PUBLIC PkgConfig::LIBPULSE Threads::Threads pemvira_voice)
endif()
