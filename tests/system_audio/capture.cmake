# Tests of the capture device assembly, the input queries and the capture log, against the
# simulated audio system. The support library is shared with the command tests in tests/main.
add_library(pemvira_capture_test_support STATIC capture_sandbox.cpp start_faults.cpp)
target_include_directories(pemvira_capture_test_support PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(pemvira_capture_test_support PUBLIC pemvira_system_audio
                      pemvira_audio_simulated GTest::gtest)

pemvira_unit_test(system_audio_capture_test
  SOURCES capture_log_test.cpp capture_messages_test.cpp debug_text_test.cpp
          input_devices_test.cpp microphone_follower_test.cpp system_audio_capture_test.cpp
  LIBS pemvira_capture_test_support)
