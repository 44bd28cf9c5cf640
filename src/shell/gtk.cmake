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
                      bridge_relay=js/gtk_bridge_relay.js)

  # The web process side of the navigation gate: a module the web engine loads into each web
  # process. It lands beside the program in the build folder and in
  # <libdir>/pemvira-desktop/web-process-extensions when installed; the program looks in both.
  include(GNUInstallDirs)
  pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET
                    webkitgtk-web-process-extension-6.0)
  set(PEMVIRA_EXTENSIONS_SUBDIR "${CMAKE_INSTALL_LIBDIR}/pemvira-desktop/web-process-extensions")
  add_library(pemvira-navigation-gate MODULE gtk/web_extension/navigation_gate_extension.cpp
                                             gtk/web_extension/frame_reports.cpp)
  target_include_directories(pemvira-navigation-gate PRIVATE "${PROJECT_SOURCE_DIR}/src")
  # The URL Standard's origins, built once more for the module: position-independent, and
  # without the sanitizers of a sanitized build.
  get_target_property(_web_sources pemvira_web SOURCES)
  add_library(pemvira_web_for_extension STATIC ${_web_sources})
  target_include_directories(pemvira_web_for_extension PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_web_for_extension PUBLIC ICU::uc ICU::i18n)
  set_target_properties(pemvira_web_for_extension PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(pemvira_web_for_extension PRIVATE -fno-sanitize=all)
  target_link_libraries(pemvira-navigation-gate PRIVATE PkgConfig::WEBKIT_WEB_EXTENSION
                                                        pemvira_web_for_extension)
  # Loaded into the engine's own web process, which carries no sanitizer runtime.
  target_compile_options(pemvira-navigation-gate PRIVATE -fno-sanitize=all)
  target_link_options(pemvira-navigation-gate PRIVATE -fno-sanitize=all)
  set_target_properties(pemvira-navigation-gate PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/src/main/web-process-extensions")

  # Engine-free bookkeeping, also linked by the unit tests.
  add_library(pemvira_shell_gtk_state STATIC gtk/page_frames.cpp
                                           gtk/gtk_drawing_choice.cpp
                                           gtk/private_folder.cpp gtk/renderer_record.cpp
                                           gtk/origin_scope.cpp)
  target_include_directories(pemvira_shell_gtk_state PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_shell_gtk_state PUBLIC pemvira_web pemvira_shell_navigation)

  add_library(pemvira_shell_gtk STATIC
    gtk/awake_hold.cpp
    gtk/close_consent.cpp
    gtk/close_question.cpp
    gtk/crash_recovery.cpp
    gtk/downloads.cpp
    gtk/gtk_backend.cpp
    gtk/gtk_drawing.cpp
    gtk/host_prefetch.cpp
    gtk/jsc_values.cpp
    gtk/media_permission_wait.cpp
    gtk/navigation_gate.cpp
    gtk/navigation_signals.cpp
    gtk/notice_view.cpp
    gtk/platform_backend_gtk.cpp
    gtk/quit_signals.cpp
    gtk/script_bridge.cpp
    gtk/unreachable_retry.cpp
    gtk/user_activation.cpp
    gtk/view_keys.cpp
    gtk/web_window.cpp
    gtk/website_data.cpp)
  target_include_directories(pemvira_shell_gtk PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(pemvira_shell_gtk
    PUBLIC pemvira_shell_gtk_state PkgConfig::GTK4 PkgConfig::WEBKITGTK
    PRIVATE pemvira_shell_gtk_scripts PkgConfig::EPOXY)
  set_source_files_properties(gtk/navigation_gate.cpp PROPERTIES COMPILE_DEFINITIONS
                              "PEMVIRA_EXTENSIONS_SUBDIR=\"${PEMVIRA_EXTENSIONS_SUBDIR}\"")
  # Whatever links the backend runs with the gate, so the module is built with it.
  add_dependencies(pemvira_shell_gtk pemvira-navigation-gate)
endif()
