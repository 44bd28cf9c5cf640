# The window shell: builder, application handle, windows, managed state, command bridge, opener
# and URL-scheme handler, over the backend interface (backend.hpp). Backends are separate targets.
pemvira_embed(TARGET pemvira_shell_scripts NAMESPACE pemvira::shell::scripts
              HEADER shell_scripts.hpp FILES link_interception=js/link_interception.js)

add_library(pemvira_shell STATIC
  app_core.cpp
  app_handle.cpp
  builder.cpp
  builtin_commands.cpp
  command_bridge.cpp
  downloads.cpp
  link_interception.cpp
  local_pages.cpp
  managed_state.cpp
  media_capture.cpp
  page_recovery.cpp
  page_zoom.cpp
  server_errors.cpp
  window_builder.cpp)
target_include_directories(pemvira_shell PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_shell
  PUBLIC pemvira_web pemvira_shell_navigation pemvira_shell_config nlohmann_json::nlohmann_json
         Threads::Threads
  PRIVATE pemvira_shell_scripts)
