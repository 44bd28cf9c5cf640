# A long meeting through the Linux capture device under load: gaps per channel, the delay the
# device adds and the drift between its channels. long_meeting_bench.sh starts private servers
# and the load, and runs it.
if(TARGET pemvira_audio_pulse)
  add_executable(long-meeting-bench ${CMAKE_CURRENT_LIST_DIR}/long_meeting_bench.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/meeting_signal.cpp)
  target_link_libraries(long-meeting-bench PRIVATE pemvira_audio_pulse pemvira_system_audio
                                                   pemvira_bench_sound_client)
endif()
