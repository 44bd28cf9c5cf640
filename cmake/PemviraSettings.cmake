# Turns the build-time settings into one generated header, pemvira/build_settings.hpp.

function(pemvira_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(_origin "${PEMVIRA_PRODUCTION_ORIGIN}")
if(_origin STREQUAL "")
  # scheme://host[:port] of the base URL; the permission table checks it again when it parses it.
  string(REGEX MATCH "^[A-Za-z][A-Za-z0-9+.-]*://[^/?#]*" _origin "${PEMVIRA_APP_URL}")
endif()

pemvira_c_string(PEMVIRA_APP_URL_C "${PEMVIRA_APP_URL}")
pemvira_c_string(PEMVIRA_PRODUCTION_ORIGIN_C "${_origin}")
pemvira_c_string(COGNITO_DOMAIN_C "${COGNITO_DOMAIN}")
pemvira_c_string(AUTH_DOMAIN_C "${AUTH_DOMAIN}")

set(PEMVIRA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${PEMVIRA_GENERATED_DIR}/pemvira/build_settings.hpp" @ONLY)

add_library(pemvira_settings INTERFACE)
target_include_directories(pemvira_settings INTERFACE "${PEMVIRA_GENERATED_DIR}")
