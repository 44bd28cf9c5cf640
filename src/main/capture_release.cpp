#include "main/capture_release.hpp"

#include <future>
#include <memory>
#include <thread>

namespace pemvira::app {

bool release_capture_within(MeetingCapture& capture, std::chrono::milliseconds bound) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> released = done->get_future();
  // On a thread of its own, so that a sound server that does not answer cannot hold the exit.
  std::thread([&capture, done] {
    capture.with_slot([](MeetingCapture::Slot& slot) { slot.reset(); });
    done->set_value();
  }).detach();
  return released.wait_for(bound) == std::future_status::ready;
}

void release_capture_at_loop_end(const shell::AppHandle& app) {
  if (auto* capture = app.try_state<MeetingCapture>()) {
    (void)release_capture_within(*capture, kReleaseAtExitBound);
  }
}

}  // namespace pemvira::app
