# The production-origin setting, checked the way a build meets it: by configuring this project.
add_test(NAME production_origin_setting
         COMMAND "${CMAKE_COMMAND}" "-DSOURCE=${PROJECT_SOURCE_DIR}"
                 "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/production_origin"
                 "-DGENERATOR=${CMAKE_GENERATOR}"
                 -P "${CMAKE_CURRENT_SOURCE_DIR}/scripts/production_origin_test.cmake")
set_tests_properties(production_origin_setting PROPERTIES LABELS unit TIMEOUT 300)
