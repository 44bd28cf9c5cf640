# Tests of the meeting-capture commands and their state, against the simulated audio system.
pemvira_unit_test(meeting_capture_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/meeting_capture_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/meeting_capture_handler_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/meeting_capture_concurrency_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/meeting_capture_app_handle_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/capture_release_test.cpp
  LIBS pemvira_app_capture pemvira_capture_test_support pemvira_shell_testing)
