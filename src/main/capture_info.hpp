// The answer to a successful start_meeting_capture.
#pragma once

#include <cstdint>
#include <string>

namespace pemvira::app {

struct CaptureInfo {
  std::string device_name;   // the name the page finds the input device by
  std::uint64_t generation;  // the generation of the capture now held
};

// {"device_name":"...","generation":N}: that member order, no white space.
std::string capture_info_json(const CaptureInfo& info);

}  // namespace pemvira::app
