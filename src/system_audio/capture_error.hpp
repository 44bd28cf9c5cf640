// Why a capture could not be started: one text for the user, one for the capture log.
#pragma once

#include <string>

namespace pemvira::audio {

struct CaptureError {
  std::string user_message;  // Japanese, shown by the page unchanged
  std::string log_detail;    // English technical cause, already written to the capture log
};

}  // namespace pemvira::audio
