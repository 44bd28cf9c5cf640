# The built-in configuration, semantic versions, globs and the permission table.
pemvira_unit_test(config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp
  LIBS pemvira_shell_config)
pemvira_unit_test(permission_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/permission_test.cpp
  LIBS pemvira_shell_config)
