# Meeting capture benchmarks against the simulated audio system: capture-bench.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(capture-bench ${CMAKE_CURRENT_LIST_DIR}/capture_bench.cpp)
  target_link_libraries(capture-bench PRIVATE pemvira_app_capture pemvira_audio_simulated
                        pemvira_shell_testing benchmark::benchmark)
endif()
