# Configuration and permission-check benchmarks: permission-bench.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(permission-bench ${CMAKE_CURRENT_LIST_DIR}/permission_bench.cpp)
  target_link_libraries(permission-bench PRIVATE pemvira_shell_config benchmark::benchmark)
endif()
