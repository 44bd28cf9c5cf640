# URL benchmarks: url-bench (in process, ns per URL) and url-bench-corpus (the corpus as
# url-probe input, for url_compare_node.sh).
add_library(pemvira_url_corpus STATIC ${CMAKE_CURRENT_LIST_DIR}/url_corpus.cpp)
target_include_directories(pemvira_url_corpus PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(url-bench-corpus ${CMAKE_CURRENT_LIST_DIR}/url_corpus_main.cpp)
target_link_libraries(url-bench-corpus PRIVATE pemvira_url_corpus nlohmann_json::nlohmann_json)

pemvira_benchmark(url-bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_bench.cpp
  LIBS pemvira_url_corpus pemvira_web)
