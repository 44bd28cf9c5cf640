add_library(pemvira_app_base STATIC base_url.cpp)
    target_include_directories(pemvira_app_base PUBLIC "${PROJECT_SOURCE_DIR}/src")
        target_link_libraries(pemvira_app_base PUBLIC pemvira_web PRIVATE pemvira_settings)
