#include "shell/gtk/page_frames.hpp"

#include <algorithm>
#include <utility>

namespace pemvira::shell::gtk {

void PageFrames::document(std::uint64_t frame, std::string origin, FrameCapture capture) {
  frames_[frame] = Frame{std::move(origin), capture};
}

void PageFrames::gone(std::uint64_t frame) {
  frames_.erase(frame);
}

bool PageFrames::capture_may_be_foreign(std::string_view app_origin) const {
  return std::ranges::any_of(frames_, [app_origin](const auto& entry) {
    const Frame& frame = entry.second;
    return frame.origin != app_origin && frame.capture != FrameCapture::denied;
  });
}

}  // namespace pemvira::shell::gtk
