# Meeting capture benchmarks against the simulated audio system: capture-bench.
pemvira_benchmark(capture-bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp
  LIBS pemvira_app_capture pemvira_audio_simulated pemvira_shell_testing)
