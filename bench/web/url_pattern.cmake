# URL pattern benchmarks: urlpattern-bench (compile once, match many).
pemvira_benchmark(urlpattern-bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_bench.cpp
  LIBS pemvira_url_pattern)
