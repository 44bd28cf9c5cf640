# The Linux adapter's owner of sound-server modules, against a simulated server.
if(NOT TARGET pemvira_audio_pulse)
  return()
endif()
pemvira_unit_test(owned_modules_test
  SOURCES owned_modules_test.cpp simulated_module_host.cpp
  LIBS pemvira_audio_pulse)
target_include_directories(owned_modules_test PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
