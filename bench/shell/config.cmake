# Configuration and permission-check benchmarks: permission-bench.
pemvira_benchmark(permission-bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/permission_bench.cpp
  LIBS pemvira_shell_config)
