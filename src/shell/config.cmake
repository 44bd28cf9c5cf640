# pemvira_shell_config: the built-in application configuration and the resolved permission table,
# from the files of manifest/ and the shell's own permission sets, embedded at build time.

# The default window icon: the raw 32x32 RGBA pixels of icons/32x32.png (4,096 bytes).
find_program(PEMVIRA_IMAGEMAGICK_CONVERT convert REQUIRED)
set(_pemvira_window_icon_rgba "${PEMVIRA_GENERATED_DIR}/window_icon_32x32.rgba")
add_custom_command(
  OUTPUT "${_pemvira_window_icon_rgba}"
  COMMAND "${PEMVIRA_IMAGEMAGICK_CONVERT}" "${PROJECT_SOURCE_DIR}/icons/32x32.png" -depth 8
          "rgba:${_pemvira_window_icon_rgba}"
  DEPENDS "${PROJECT_SOURCE_DIR}/icons/32x32.png"
  VERBATIM)

pemvira_embed(TARGET pemvira_manifest_files NAMESPACE pemvira::embedded::manifest
  HEADER manifest_files.hpp
  FILES
    app_json=${PROJECT_SOURCE_DIR}/manifest/app.json
    permissions_json=${PROJECT_SOURCE_DIR}/manifest/permissions.json
    capability_default_json=${PROJECT_SOURCE_DIR}/manifest/capabilities/default.json
    capability_meeting_capture_json=${PROJECT_SOURCE_DIR}/manifest/capabilities/meeting-capture.json
    shell_permission_sets_json=${CMAKE_CURRENT_LIST_DIR}/permission_sets.json
    window_icon_rgba=${_pemvira_window_icon_rgba})

add_library(pemvira_shell_config STATIC
  ${CMAKE_CURRENT_LIST_DIR}/app_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_config_embedded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manifest_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permission_resolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/permission_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/semver.cpp)
target_include_directories(pemvira_shell_config PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_shell_config
  PUBLIC pemvira_url_pattern nlohmann_json::nlohmann_json
  PRIVATE pemvira_settings pemvira_manifest_files)
