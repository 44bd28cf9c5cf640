# Tests of the meeting-capture commands and their state, against the simulated audio system.
pemvira_unit_test(meeting_capture_test
  SOURCES meeting_capture_test.cpp meeting_capture_handler_test.cpp
          meeting_capture_concurrency_test.cpp
  LIBS pemvira_app_capture pemvira_capture_test_support)
