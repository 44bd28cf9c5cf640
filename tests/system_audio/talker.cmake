# The talker of the voice channel's tests (talker.hpp): the canceller's unit tests here and the
# sound-server tests in tests/audio play the same one.
add_library(pemvira_test_talker INTERFACE)
target_include_directories(pemvira_test_talker INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
