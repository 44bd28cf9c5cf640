# The scripted in-memory platform under the window shell, for tests; never linked into the
# application.
add_library(pemvira_shell_testing STATIC testing/scripted_platform.cpp)
target_include_directories(pemvira_shell_testing PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_shell_testing PUBLIC pemvira_shell)
