# Start-up and the set-up hook; the executable, when the platform's backend and audio adapter exist.
add_library(pemvira_app_startup STATIC config_thread.cpp setup_hook.cpp startup.cpp)
target_include_directories(pemvira_app_startup PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_app_startup
  PUBLIC pemvira_shell pemvira_web pemvira_shell_config pemvira_app_signin pemvira_app_capture
         pemvira_app_base Threads::Threads)

if(PEMVIRA_DESKTOP_APP AND TARGET pemvira_shell_gtk AND TARGET pemvira_audio_pulse)
  set(_pemvira_platform pemvira_shell_gtk pemvira_audio_pulse)
elseif(APPLE AND TARGET pemvira_shell_cocoa AND TARGET pemvira_audio_core_audio)
  set(_pemvira_platform pemvira_shell_cocoa pemvira_audio_core_audio)
endif()
if(DEFINED _pemvira_platform)
  add_executable(pemvira-desktop main.cpp)
  target_link_libraries(pemvira-desktop PRIVATE pemvira_app_startup ${_pemvira_platform})
endif()
