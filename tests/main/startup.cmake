# Start-up through the scripted platform, with the simulated audio system.
pemvira_unit_test(startup_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/startup_failure_test.cpp
  LIBS pemvira_app_startup pemvira_shell_testing pemvira_audio_simulated pemvira_settings
       pemvira_capture_test_support)
