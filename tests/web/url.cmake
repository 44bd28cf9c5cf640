# URL Standard: the standard's own cases, the getters and edits, form-urlencoded, url-probe.
pemvira_unit_test(url_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_conformance_test.cpp
  LIBS pemvira_web nlohmann_json::nlohmann_json)
target_compile_definitions(url_conformance_test PRIVATE
  PEMVIRA_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/tests/data/conformance")
