# cmake -DSOURCE=<project> -DWORK=<scratch folder> -DGENERATOR=<generator> -P <this file>
#
# The origin that gets the meeting-capture commands is its own setting: it defaults to the
# production origin whatever the base URL, a value that is not an origin stops the configure step
# naming the setting, and the base URL is left to the program's own check at set-up.
cmake_minimum_required(VERSION 3.25)
list(APPEND CMAKE_MODULE_PATH "${SOURCE}/cmake")
include(PemviraOrigin)

set(failures 0)
macro(fail)
  message(SEND_ERROR ${ARGN})
  math(EXPR failures "${failures} + 1")
endmacro()

# The check alone, on a table of values.
foreach(good "https://app.pemvira.jp" "https://app.pemvira.test:8443" "https://app.pemvira.jp:443"
             "http://127.0.0.1:3000" "http://[::1]:8080")
  pemvira_origin_problem("${good}" problem)
  if(problem)
    fail("\"${good}\" is an origin, yet: ${problem}")
  endif()
endforeach()
foreach(bad "" "app.pemvira.jp" "https://app.pemvira.jp/" "https://app.pemvira.jp/app"
            "https://app.pemvira.jp?x=1" "https://app.pemvira.jp#top" "https://user@app.pemvira.jp"
            "HTTPS://app.pemvira.jp" "https://App.Pemvira.jp" "https://app.pemvira.jp:"
            "https://app.pemvira.jp:65536" "https://" "https://app..pemvira.jp" "https://app pemvira.jp"
            " https://app.pemvira.jp")
  pemvira_origin_problem("${bad}" problem)
  if(NOT problem)
    fail("\"${bad}\" passed as an origin")
  endif()
endforeach()

# The real configure step. Only the settings matter here, so nothing else is built or looked for
# beyond what the top level always needs.
set(build "${WORK}/build")
function(configure out_result out_output)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${build}" -G "${GENERATOR}" --no-warn-unused-cli
            -DPEMVIRA_DESKTOP_APP=OFF -DPEMVIRA_TESTS=OFF -DPEMVIRA_BENCH=OFF -DPEMVIRA_E2E=OFF
            ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()
function(generated_value name out)
  file(STRINGS "${build}/generated/pemvira/build_settings.hpp" line
       REGEX "constexpr char ${name}\\[\\] = ")
  string(REGEX MATCH "= \"([^\"]*)\"" line "${line}")
  set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
# Base URLs that a build receives as they are; the program parses them at set-up (and stops there
# with its own message when one does not parse, like the last).
foreach(url "https://staging.pemvira.jp" "http://localhost:3000" "HTTPS://App.PEMVIRA.jp"
            "https://app.pemvira.jp:443" "https://user@app.pemvira.jp" "app.pemvira.jp")
  # Unset first, so that the default is what this configure step sees.
  configure(result output -UPEMVIRA_PRODUCTION_ORIGIN "-DPEMVIRA_APP_URL=${url}")
  if(NOT result EQUAL 0)
    fail("base URL \"${url}\": the configure step failed:\n${output}")
    continue()
  endif()
  generated_value(APP_URL app_url)
  generated_value(PRODUCTION_ORIGIN origin)
  if(NOT app_url STREQUAL url OR NOT origin STREQUAL "https://app.pemvira.jp")
    fail("base URL \"${url}\": APP_URL \"${app_url}\", PRODUCTION_ORIGIN \"${origin}\"")
  endif()
endforeach()

configure(result output "-DPEMVIRA_APP_URL=https://staging.pemvira.jp"
          "-DPEMVIRA_PRODUCTION_ORIGIN=https://staging.pemvira.jp")
generated_value(PRODUCTION_ORIGIN origin)
if(NOT result EQUAL 0 OR NOT origin STREQUAL "https://staging.pemvira.jp")
  fail("an origin given explicitly is not taken: \"${origin}\"\n${output}")
endif()

foreach(bad "https://app.pemvira.jp/" "app.pemvira.jp")
  configure(result output "-DPEMVIRA_PRODUCTION_ORIGIN=${bad}")
  if(result EQUAL 0 OR NOT output MATCHES "PEMVIRA_PRODUCTION_ORIGIN must be an origin")
    fail("PEMVIRA_PRODUCTION_ORIGIN=\"${bad}\" did not stop the configure step:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} failure(s)")
endif()
