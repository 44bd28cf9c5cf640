# Desktop sign-in and the navigation policy of the main web view.
add_library(pemvira_app_signin STATIC
  pkce.cpp
  pending_login.cpp
  sign_in.cpp
  navigation_policy.cpp)
target_include_directories(pemvira_app_signin PUBLIC "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(pemvira_app_signin
  PUBLIC pemvira_web pemvira_shell
  PRIVATE PkgConfig::SODIUM pemvira_settings pemvira_app_base)
