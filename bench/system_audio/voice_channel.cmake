# The echo canceller on the Linux capture device's microphone channel in a simulated room: the
# echo it leaves, the local voice it keeps, the delay it adds, and speexdsp against webrtc offline
# on the same recordings. voice_channel_bench.sh starts private servers and runs it. webrtc is the
# benchmark's alone: the product links speexdsp only.
if(TARGET pemvira_audio_pulse)
  pkg_check_modules(WEBRTC_AUDIO_PROCESSING IMPORTED_TARGET webrtc-audio-processing)
  if(WEBRTC_AUDIO_PROCESSING_FOUND)
    set(_voice_bench_sources
      ${CMAKE_CURRENT_LIST_DIR}/voice_channel_bench.cpp
      ${CMAKE_CURRENT_LIST_DIR}/voice_session.cpp
      ${CMAKE_CURRENT_LIST_DIR}/voice_fit.cpp
      ${CMAKE_CURRENT_LIST_DIR}/voice_figures.cpp
      ${CMAKE_CURRENT_LIST_DIR}/voice_meeting.cpp
      ${CMAKE_CURRENT_LIST_DIR}/voice_table.cpp
      ${CMAKE_CURRENT_LIST_DIR}/webrtc_echo_canceller.cpp)
    # webrtc is built against libstdc++: a libc++ build (preset "clang") compiles the benchmark
    # and links nothing, as with Google Benchmark (../CMakeLists.txt).
    if(DEFINED PEMVIRA_BENCHMARK_LINKS AND NOT PEMVIRA_BENCHMARK_LINKS)
      add_library(voice-channel-bench OBJECT ${_voice_bench_sources})
    else()
      add_executable(voice-channel-bench ${_voice_bench_sources})
    endif()
    target_link_libraries(voice-channel-bench PRIVATE
      pemvira_audio_pulse pemvira_system_audio pemvira_voice pemvira_bench_sound_client
      PkgConfig::WEBRTC_AUDIO_PROCESSING)
  else()
    message(STATUS "webrtc-audio-processing not found: no voice-channel-bench")
  endif()
endif()
