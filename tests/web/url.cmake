# URL Standard: the standard's own cases, the getters and edits, form-urlencoded, url-probe.
pemvira_unit_test(url_conformance_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_conformance_test.cpp
  LIBS pemvira_web nlohmann_json::nlohmann_json)
target_compile_definitions(url_conformance_test PRIVATE
  PEMVIRA_CONFORMANCE_DIR="${PROJECT_SOURCE_DIR}/tests/data/conformance")

pemvira_unit_test(url_api_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_api_test.cpp ${CMAKE_CURRENT_LIST_DIR}/url_form_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/origin_test.cpp
  LIBS pemvira_web)

pemvira_unit_test(url_probe_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_probe_test.cpp
  LIBS)
target_compile_definitions(url_probe_test PRIVATE URL_PROBE_PATH="$<TARGET_FILE:url-probe>")
add_dependencies(url_probe_test url-probe)
