// The frames of the window's page as the web process reports them
// (web_extension/frame_reports.hpp): each one's document origin and whether the engine lets that
// document ask for the microphone or the camera. WebKitGTK's media-capture request does not say
// which frame asks; the engine itself refuses a document that Permissions Policy does not allow, so
// a request can be another origin's only while a frame of another origin is allowed to ask (or the
// engine has yet to say). Engine-free bookkeeping, so that the rule is tested without an engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace pemvira::shell::gtk {

enum class FrameCapture {
  pending,  // the engine has yet to answer
  denied,   // the document may ask for neither
  allowed,  // it may ask for one of them
};

class PageFrames {
 public:
  // A frame has a new document (a frame reported before has replaced its document).
  void document(std::uint64_t frame, std::string origin, FrameCapture capture);
  void gone(std::uint64_t frame);
  // The main frame has a new document, or the web process ended: no frame is left.
  void clear() { frames_.clear(); }

  // What a media-capture request is, as far as the frames tell: the page's own (a document of
  // `app_origin`), possibly another origin's (a frame of another origin may ask), or not known
  // until the engine has answered for a frame of another origin.
  enum class Requester { page, maybe_foreign, not_yet_known };
  Requester capture_requester(std::string_view app_origin) const;

 private:
  struct Frame {
    std::string origin;
    FrameCapture capture = FrameCapture::pending;
  };
  std::map<std::uint64_t, Frame> frames_;
};

}  // namespace pemvira::shell::gtk
