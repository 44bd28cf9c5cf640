// The frames of the window's page as the web process reports them
// (web_extension/frame_reports.hpp): each one's document origin and whether the engine lets that
// document ask for the microphone or the camera. WebKitGTK's media-capture request does not say
// which frame asks; the engine itself refuses a document that Permissions Policy does not allow, so
// a request can be another origin's only while a frame of another origin is allowed to ask (or the
// engine has yet to say). Engine-free bookkeeping, so that the rule is tested without an engine.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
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
  // The main frame has a new document, held by the web process that `process` names: the frames
  // of the previous one are gone, and only that process's reports count from now on (frame
  // identifiers are unique within one web process only; a late report of a process the page has
  // left would speak for a frame of the current one).
  void main_document(std::uint64_t process);
  // A frame has a new document (a frame reported before has replaced its document).
  void document(std::uint64_t process, std::uint64_t frame, std::string origin,
                FrameCapture capture);
  void gone(std::uint64_t process, std::uint64_t frame);
  // The web process ended: no frame is left, and no process holds the page until it reports.
  void clear();

  // What a media-capture request is, as far as the frames tell: the page's own (a document of
  // `app_origin`), possibly another origin's (a frame of another origin may ask), or not known
  // until the engine has answered for a frame of another origin.
  enum class Requester { page, maybe_foreign, not_yet_known };
  Requester capture_requester(std::string_view app_origin) const;

  // Whether a frame's document is of another origin than `top_origin` (serialised); an opaque
  // one ("null") always is.
  bool holds_other_origin_than(std::string_view top_origin) const;

 private:
  struct Frame {
    std::string origin;
    FrameCapture capture = FrameCapture::pending;
  };
  bool current(std::uint64_t process) const { return process_ && *process_ == process; }

  std::optional<std::uint64_t> process_;
  std::map<std::uint64_t, Frame> frames_;
};

}  // namespace pemvira::shell::gtk
