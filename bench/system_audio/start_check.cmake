# Whether a device delivers audio at once after each of many starts; start_check_bench.sh starts
# a private server, a call's audio and the load, and runs it.
if(TARGET pemvira_audio_pulse)
  add_executable(start-check-bench ${CMAKE_CURRENT_LIST_DIR}/start_check_bench.cpp)
  target_link_libraries(start-check-bench PRIVATE pemvira_audio_pulse pemvira_system_audio)
endif()
