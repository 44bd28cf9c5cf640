# Turns the build-time settings into one generated header, pemvira/build_settings.hpp.

function(pemvira_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The origin that gets the meeting-capture commands is a setting of its own, never taken from the
# base URL: a build pointed at another web application still grants them only to this origin.
# The base URL itself is checked by the program at set-up, where it is parsed.
include(PemviraOrigin)
pemvira_origin_problem("${PEMVIRA_PRODUCTION_ORIGIN}" _origin_problem)
if(_origin_problem)
  message(FATAL_ERROR "PEMVIRA_PRODUCTION_ORIGIN must be an origin such as https://app.pemvira.jp "
                      "(${_origin_problem}): \"${PEMVIRA_PRODUCTION_ORIGIN}\"")
endif()

pemvira_c_string(PEMVIRA_APP_URL_C "${PEMVIRA_APP_URL}")
pemvira_c_string(PEMVIRA_PRODUCTION_ORIGIN_C "${PEMVIRA_PRODUCTION_ORIGIN}")
pemvira_c_string(COGNITO_DOMAIN_C "${COGNITO_DOMAIN}")
pemvira_c_string(AUTH_DOMAIN_C "${AUTH_DOMAIN}")

set(PEMVIRA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in"
               "${PEMVIRA_GENERATED_DIR}/pemvira/build_settings.hpp" @ONLY)

add_library(pemvira_settings INTERFACE)
target_include_directories(pemvira_settings INTERFACE "${PEMVIRA_GENERATED_DIR}")
