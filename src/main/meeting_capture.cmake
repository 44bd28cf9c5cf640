# The meeting-capture commands and the state behind them.
add_library(pemvira_app_capture STATIC
  awake_while_recording.cpp
  capture_info.cpp
  capture_release.cpp
  meeting_capture.cpp
  meeting_capture_commands.cpp
  meeting_capture_handler.cpp)
target_include_directories(pemvira_app_capture PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_app_capture
  PUBLIC pemvira_system_audio pemvira_shell nlohmann_json::nlohmann_json Threads::Threads)
