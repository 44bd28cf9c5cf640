# Which media-capture requests a page gets without a prompt.
pemvira_unit_test(media_capture_test SOURCES media_capture_test.cpp LIBS pemvira_shell)
