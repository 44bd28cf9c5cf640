# The window shell through the scripted platform; the link-click interception script and the GTK
# backend's media-capture workarounds under Node.
pemvira_unit_test(shell_test
  SOURCES shell_app_test.cpp shell_window_test.cpp shell_bridge_test.cpp shell_url_scheme_test.cpp
          shell_navigation_router_test.cpp downloads_test.cpp page_recovery_test.cpp
          page_zoom_test.cpp
          server_errors_test.cpp
  LIBS pemvira_shell_testing pemvira_shell pemvira_shell_config)

find_program(PEMVIRA_NODE node)
if(PEMVIRA_NODE)
  add_test(NAME link_interception_js
           COMMAND "${PEMVIRA_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/link_interception_test.mjs"
                   "${PROJECT_SOURCE_DIR}/src/shell/js/link_interception.js")
  set_tests_properties(link_interception_js PROPERTIES LABELS unit)
  add_test(NAME media_capture_js
           COMMAND "${PEMVIRA_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/media_capture_test.mjs"
                   "${PROJECT_SOURCE_DIR}/src/shell/js/gtk_media_capture.js")
  set_tests_properties(media_capture_js PROPERTIES LABELS unit)
endif()
