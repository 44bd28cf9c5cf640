# URL pattern benchmarks: urlpattern-bench (compile once, match many).
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(urlpattern-bench ${CMAKE_CURRENT_LIST_DIR}/url_pattern_bench.cpp)
  target_link_libraries(urlpattern-bench PRIVATE pemvira_url_pattern benchmark::benchmark)
endif()
