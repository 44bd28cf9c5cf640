/*
 * Keeps the latest document of each frame by its id and judges from them whose media-capture
 * request it may be.
 */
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

PageFrames::Requester PageFrames::capture_requester(std::string_view app_origin) const {
  const auto foreign = [app_origin](FrameCapture capture) {
    return [app_origin, capture](const auto& entry) {
      return entry.second.origin != app_origin && entry.second.capture == capture;
    };
  };
  // An allowed foreign frame outweighs a pending one, so it is looked for first: one of each gives
  // maybe_foreign, a pending one alone not_yet_known, and no frames at all page.
  if (std::ranges::any_of(frames_, foreign(FrameCapture::allowed))) {
    return Requester::maybe_foreign;
  }
  return std::ranges::any_of(frames_, foreign(FrameCapture::pending)) ? Requester::not_yet_known
                                                                      : Requester::page;
}

}  // namespace pemvira::shell::gtk
