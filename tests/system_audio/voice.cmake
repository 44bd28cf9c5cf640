# The echo canceller's stage: its 10 ms blocks, the canceller on a simulated echo, the setting.
if(NOT TARGET pemvira_voice)
  return()
endif()
pemvira_unit_test(voice_test
  SOURCES added_echo_watch_test.cpp echo_canceller_test.cpp sample_ring_test.cpp
          voice_frames_test.cpp
          voice_setting_test.cpp
  LIBS pemvira_voice pemvira_test_talker)
