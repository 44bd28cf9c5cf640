pemvira_unit_test(base_url_test SOURCES base_url_test.cpp LIBS pemvira_app_base pemvira_settings)
# The test reads its own executable (no /proc/self/exe on macOS).
target_compile_definitions(base_url_test PRIVATE
                           BASE_URL_TEST_EXECUTABLE="$<TARGET_FILE:base_url_test>")
