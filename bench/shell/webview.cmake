# Start-up time, memory and bridge round trip of the desktop application beside a minimal
# WebKitGTK 6.0 program (drawn by GTK as it chooses, and with cairo) and chromium --app, and the
# cost of the OpenGL renderer probe, and the start-up trace (startup_bench.sh runs them).
if(TARGET pemvira_shell_gtk)
  pkg_check_modules(BENCH_GTK4 REQUIRED IMPORTED_TARGET gtk4)
  pkg_check_modules(BENCH_WEBKITGTK REQUIRED IMPORTED_TARGET webkitgtk-6.0)
  add_executable(minimal-webkit ${CMAKE_CURRENT_LIST_DIR}/minimal_webkit.cpp)
  target_link_libraries(minimal-webkit PRIVATE PkgConfig::BENCH_GTK4 PkgConfig::BENCH_WEBKITGTK)
  add_executable(gl-probe-bench ${CMAKE_CURRENT_LIST_DIR}/gl_probe_bench.cpp)
  target_link_libraries(gl-probe-bench PRIVATE pemvira_shell_gtk)
  # The start-up trace, preloaded into the GTK programs by the bench (see startup_trace.cpp).
  add_library(startup-trace MODULE ${CMAKE_CURRENT_LIST_DIR}/startup_trace.cpp)
  target_link_libraries(startup-trace PRIVATE PkgConfig::BENCH_GTK4 PkgConfig::BENCH_WEBKITGTK
                                              ${CMAKE_DL_LIBS})
endif()
