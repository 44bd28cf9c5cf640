# pemvira_url_pattern: WHATWG URL Pattern for constructor strings; urlpattern-probe, a
# line-oriented JSON probe of the matcher.
add_library(pemvira_url_pattern STATIC
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_canon.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_component.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_constructor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_pattern_tokenizer.cpp)
target_include_directories(pemvira_url_pattern PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pemvira_url_pattern PUBLIC pemvira_web PRIVATE ICU::uc)

add_executable(urlpattern-probe ${CMAKE_CURRENT_LIST_DIR}/tools/urlpattern_probe.cpp)
target_link_libraries(urlpattern-probe PRIVATE pemvira_url_pattern nlohmann_json::nlohmann_json)
