# The in-memory audio system for tests and benchmarks; never linked into the application.
add_library(pemvira_audio_simulated STATIC simulated/simulated_audio_system.cpp)
target_include_directories(pemvira_audio_simulated PUBLIC "${PROJECT_SOURCE_DIR}/src")
