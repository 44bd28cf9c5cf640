# URL Pattern: the standard's own cases for constructor strings, the program's patterns, and
# urlpattern-probe.
pemvira_unit_test(url_pattern_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_conformance_test.cpp
  LIBS pemvira_url_pattern nlohmann_json::nlohmann_json)
target_compile_definitions(url_pattern_conformance_test PRIVATE
  PEMVIRA_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/tests/data/conformance")

pemvira_unit_test(url_pattern_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp
  LIBS pemvira_url_pattern)
add_dependencies(url_pattern_test urlpattern-probe)
target_compile_definitions(url_pattern_test PRIVATE
  PEMVIRA_URLPATTERN_PROBE="$<TARGET_FILE:urlpattern-probe>")
