# The macOS adapter of the audio-system boundary, over Core Audio's process taps and aggregate
# devices.
if(APPLE)
  add_library(pemvira_audio_core_audio STATIC
    core_audio/core_audio_system.mm
    core_audio/foundation_values.mm
    core_audio/platform_audio_system.mm
    core_audio/sdk_agreement.mm)
  target_include_directories(pemvira_audio_core_audio PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(pemvira_audio_core_audio PRIVATE -fobjc-arc)
  target_link_libraries(pemvira_audio_core_audio
    PUBLIC "-framework CoreAudio" "-framework CoreFoundation" "-framework Foundation")
endif()
