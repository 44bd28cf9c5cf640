# The GTK 4 + WebKitGTK 6.0 backend of the window shell (Linux desktop application).
if(PEMVIRA_DESKTOP_APP AND NOT APPLE)
  pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkitgtk-6.0)

  pemvira_embed(TARGET pemvira_shell_gtk_scripts NAMESPACE pemvira::shell::gtk_scripts
                HEADER shell_gtk_scripts.hpp
                FILES page_bridge=js/gtk_page_bridge.js
                      device_labels=js/gtk_device_labels.js
                      bridge_relay=js/gtk_bridge_relay.js
                      subframe_probe=js/gtk_subframe_probe.js)

  # Engine-free bookkeeping, also linked by the unit tests.
  add_library(pemvira_shell_gtk_state STATIC gtk/page_load_tracker.cpp)
  target_include_directories(pemvira_shell_gtk_state PUBLIC "${PROJECT_SOURCE_DIR}/src")

  add_library(pemvira_shell_gtk STATIC
    gtk/crash_recovery.cpp
    gtk/downloads.cpp
    gtk/gtk_backend.cpp
    gtk/notice_view.cpp
    gtk/platform_backend_gtk.cpp
    gtk/script_bridge.cpp
    gtk/subframe_probe.cpp
    gtk/unreachable_retry.cpp
    gtk/view_keys.cpp
    gtk/web_window.cpp)
  target_include_directories(pemvira_shell_gtk PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_shell_gtk
    PUBLIC pemvira_shell_gtk_state PkgConfig::GTK4 PkgConfig::WEBKITGTK
    PRIVATE pemvira_shell_gtk_scripts)
endif()
