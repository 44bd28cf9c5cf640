# The AppKit + WKWebView backend of the window shell (macOS application).

# The rule that ties a bridge call to its document is plain C++, built everywhere so that its tests
# run on every build machine.
add_library(pemvira_shell_cocoa_rules STATIC cocoa/calling_document.cpp cocoa/media_permission.cpp
                                            cocoa/navigation_facts.cpp)
target_include_directories(pemvira_shell_cocoa_rules PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_shell_cocoa_rules PUBLIC pemvira_web pemvira_shell)

# The page's bridge script, generated on every platform: the syntax check of the Objective-C++
# sources (tests/macos) reads it too.
pemvira_embed(TARGET pemvira_shell_cocoa_scripts NAMESPACE pemvira::shell::cocoa_scripts
              HEADER shell_cocoa_scripts.hpp
              FILES page_bridge=js/cocoa_page_bridge.js)

if(APPLE)
  add_library(pemvira_shell_cocoa STATIC
    cocoa/app_delegate.mm
    cocoa/awake_hold.mm
    cocoa/application_menu.mm
    cocoa/close_consent.mm
    cocoa/cocoa_backend.mm
    cocoa/crash_recovery.mm
    cocoa/downloads.mm
    cocoa/foundation_text.mm
    cocoa/notice_view.mm
    cocoa/page_panels.mm
    cocoa/platform_backend_cocoa.mm
    cocoa/script_bridge.mm
    cocoa/unreachable_retry.mm
    cocoa/view_keys.mm
    cocoa/web_window.mm)
  target_include_directories(pemvira_shell_cocoa PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_compile_options(pemvira_shell_cocoa PRIVATE -fobjc-arc)
  target_link_libraries(pemvira_shell_cocoa
    PUBLIC pemvira_shell pemvira_shell_cocoa_rules "-framework AppKit" "-framework WebKit"
           "-framework Foundation"
           "-framework Network" "-framework UserNotifications"
    PRIVATE pemvira_shell_cocoa_scripts)
endif()
