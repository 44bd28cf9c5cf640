# The navigation of a window, engine-free: the rule that judges an engine's facts, the router that
# asks the policy once and runs its effect once, and the bookkeeping of the main frame's loads.
# Shared by every backend and tested without an engine.
add_library(pemvira_shell_navigation STATIC
  navigation/navigation_router.cpp
  navigation/navigation_rule.cpp
  navigation/page_load_tracker.cpp)
target_include_directories(pemvira_shell_navigation PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_shell_navigation PUBLIC pemvira_web)
