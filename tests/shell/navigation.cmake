# The navigation rule for both engines' facts, and the main frame's load bookkeeping.
pemvira_unit_test(shell_navigation_test
  SOURCES navigation/navigation_rule_test.cpp navigation/page_load_tracker_test.cpp
  LIBS pemvira_shell_navigation)
