/*
 * Keeps the latest reported document of each frame in a map, taking reports only from the process
 * that main_document() last named, and answers both queries by scanning that map.
 */
#include "shell/gtk/page_frames.hpp"

#include <algorithm>
#include <utility>

namespace pemvira::shell::gtk {

void PageFrames::main_document(std::uint64_t process) {
  process_ = process;
  frames_.clear();
}

void PageFrames::document(std::uint64_t process, std::uint64_t frame, std::string origin,
                          FrameCapture capture) {
  if (current(process)) {
    // Overwrites the whole entry, so the previous document's capture answer does not carry over.
    frames_[frame] = Frame{std::move(origin), capture};
  }
}

void PageFrames::gone(std::uint64_t process, std::uint64_t frame) {
  if (current(process)) {
    frames_.erase(frame);
  }
}

void PageFrames::clear() {
  process_.reset();
  frames_.clear();
}

PageFrames::Requester PageFrames::capture_requester(std::string_view app_origin) const {
  const auto foreign = [app_origin](FrameCapture capture) {
    return [app_origin, capture](const auto& entry) {
      return entry.second.origin != app_origin && entry.second.capture == capture;
    };
  };
  // Allowed is tested before pending: with one foreign frame allowed and another pending, the
  // answer is already maybe_foreign.
  if (std::ranges::any_of(frames_, foreign(FrameCapture::allowed))) {
    return Requester::maybe_foreign;
  }
  // Foreign frames that are all denied, or an empty map, give page.
  return std::ranges::any_of(frames_, foreign(FrameCapture::pending)) ? Requester::not_yet_known
                                                                      : Requester::page;
}

bool PageFrames::holds_other_origin_than(std::string_view top_origin) const {
  return std::ranges::any_of(frames_, [top_origin](const auto& entry) {
    // Two opaque origins both read "null", so comparing the strings alone would take them for the
    // same origin.
    return entry.second.origin != top_origin || entry.second.origin == "null";
  });
}

}  // namespace pemvira::shell::gtk
