# The benchmarks' player and recorder on the sound server (sound_server_client.hpp), shared by
# long-meeting-bench and voice-channel-bench.
if(TARGET pemvira_audio_pulse)
  pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
  add_library(pemvira_bench_sound_client STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_server_client.cpp)
  target_link_libraries(pemvira_bench_sound_client PUBLIC PkgConfig::LIBPULSE)
endif()
