# pemvira_embed(TARGET target NAMESPACE ns HEADER name.hpp FILES sym=path ...)
# Generates a header that holds each file's bytes as a std::string_view named sym, so that
# scripts and manifests travel inside the executable.
function(pemvira_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out "${PEMVIRA_GENERATED_DIR}/pemvira/${E_HEADER}")
  set(deps)
  set(args)
  foreach(entry IN LISTS E_FILES)
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" _m "${entry}")
    set(path "${CMAKE_MATCH_2}")
    if(NOT IS_ABSOLUTE "${path}")
      set(path "${CMAKE_CURRENT_SOURCE_DIR}/${path}")
    endif()
    list(APPEND deps "${path}")
    list(APPEND args "${CMAKE_MATCH_1}=${path}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUT=${out}" "-DNAMESPACE=${E_NAMESPACE}" "-DFILES=${args}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    VERBATIM)
  add_custom_target(${E_TARGET}_gen DEPENDS "${out}")
  add_library(${E_TARGET} INTERFACE)
  add_dependencies(${E_TARGET} ${E_TARGET}_gen)
  target_include_directories(${E_TARGET} INTERFACE "${PEMVIRA_GENERATED_DIR}")
endfunction()
