# The capture device assembly, the input-device queries and the capture log, over the
# audio-system boundary (audio_system.hpp). The adapters are separate targets.
add_library(pemvira_system_audio STATIC
  capture_descriptions.cpp
  capture_log.cpp
  capture_messages.cpp
  debug_text.cpp
  input_devices.cpp
  microphone_follower.cpp
  system_audio_capture.cpp
  tap_format.cpp
  uid_wait.cpp)
target_include_directories(pemvira_system_audio PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_system_audio PRIVATE ICU::uc)
