# pemvira_web: WHATWG URL and application/x-www-form-urlencoded; url-probe, a line-oriented JSON
# probe of the parser for comparisons with other implementations.
add_library(pemvira_web STATIC
  ${CMAKE_CURRENT_LIST_DIR}/origin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_host_ip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_idna.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_percent_encode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_serialize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_utf8.cpp)
target_include_directories(pemvira_web PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(pemvira_web PUBLIC ICU::uc ICU::i18n)
if(PEMVIRA_FUZZ)
  # Coverage for the fuzzer; everything linking the library then needs the sanitizer runtimes.
  target_compile_options(pemvira_web PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(pemvira_web INTERFACE -fsanitize=address,undefined)
endif()

add_executable(url-probe ${CMAKE_CURRENT_LIST_DIR}/tools/url_probe.cpp)
target_link_libraries(url-probe PRIVATE pemvira_web nlohmann_json::nlohmann_json)
