# GoogleTest for the tests: the installed one, or, with PEMVIRA_GTEST_SOURCE_DIR, built here from
# its sources with this build's compiler and standard library. Debian's prebuilt libraries are
# linked against libstdc++, so a libc++ build (preset "clang") builds its own from Debian's
# googletest source package (/usr/src/googletest).
set(PEMVIRA_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build instead of the installed GoogleTest")

if(PEMVIRA_GTEST_SOURCE_DIR)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # GoogleTest keeps its own warning flags: the project's (and -Werror) are for the project's code.
  get_directory_property(_pemvira_compile_options COMPILE_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
  # SYSTEM: its headers are system headers to the tests, as an installed GoogleTest's are.
  add_subdirectory("${PEMVIRA_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "${_pemvira_compile_options}")
else()
  find_package(GTest REQUIRED)
endif()
