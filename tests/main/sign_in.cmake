# Sign-in and navigation policy. The handle-based tests need the scripted platform of the shell.
if(TARGET pemvira_shell_testing)
  pemvira_unit_test(sign_in_test
    SOURCES sign_in_pkce_test.cpp sign_in_test.cpp
    LIBS pemvira_app_signin pemvira_app_base pemvira_shell_testing pemvira_settings)
  pemvira_unit_test(navigation_policy_test
    SOURCES navigation_policy_test.cpp
    LIBS pemvira_app_signin pemvira_app_base pemvira_shell_testing pemvira_settings)
endif()
