# The Linux capture device against a real sound server: build and removal times beside the same
# modules loaded by pactl, the delay the device adds, how fast the tap follows a new default
# output, the release at exit, and the server's CPU. pulse_bench.sh starts private servers and
# runs it.
if(TARGET pemvira_audio_pulse AND TARGET pemvira_app_capture)
  add_executable(pulse-capture-bench ${CMAKE_CURRENT_LIST_DIR}/pulse_capture_bench.cpp)
  target_link_libraries(pulse-capture-bench PRIVATE pemvira_audio_pulse pemvira_app_capture)
endif()
