# The GTK 4 + WebKitGTK 6.0 backend of the window shell (Linux desktop application).
if(PEMVIRA_DESKTOP_APP AND NOT APPLE)
  pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkitgtk-6.0)
  # Only to read the display's OpenGL renderer string; GTK itself links it too.
  pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)

  pemvira_embed(TARGET pemvira_shell_gtk_scripts NAMESPACE pemvira::shell::gtk_scripts
                HEADER shell_gtk_scripts.hpp
                FILES page_bridge=js/gtk_page_bridge.js
                      media_capture=js/gtk_media_capture.js
                      bridge_relay=js/gtk_bridge_relay.js
                      subframe_probe=js/gtk_subframe_probe.js
                      top_navigations=js/gtk_top_navigations.js)

  # Engine-free bookkeeping, also linked by the unit tests.
  add_library(pemvira_shell_gtk_state STATIC gtk/page_load_tracker.cpp gtk/gtk_drawing_choice.cpp
                                           gtk/renderer_record.cpp)
  target_include_directories(pemvira_shell_gtk_state PUBLIC "${PROJECT_SOURCE_DIR}/src")

  add_library(pemvira_shell_gtk STATIC
    gtk/close_consent.cpp
    gtk/crash_recovery.cpp
    gtk/downloads.cpp
    gtk/gtk_backend.cpp
    gtk/gtk_drawing.cpp
    gtk/host_prefetch.cpp
    gtk/notice_view.cpp
    gtk/platform_backend_gtk.cpp
    gtk/quit_signals.cpp
    gtk/script_bridge.cpp
    gtk/subframe_probe.cpp
    gtk/unreachable_retry.cpp
    gtk/view_keys.cpp
    gtk/web_window.cpp)
  target_include_directories(pemvira_shell_gtk PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_shell_gtk
    PUBLIC pemvira_shell_gtk_state PkgConfig::GTK4 PkgConfig::WEBKITGTK
    PRIVATE pemvira_shell_gtk_scripts PkgConfig::EPOXY)
endif()
