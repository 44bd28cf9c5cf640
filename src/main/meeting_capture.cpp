#include "main/meeting_capture.hpp"

#include <cstdio>
#include <cstdlib>

namespace pemvira::app {

void capture_lock_poisoned() {
  std::fputs("MeetingCapture ロック: poisoned lock: an earlier holder failed inside\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pemvira::app
