// The window's answer to the page's microphone and camera requests. WebKitGTK does not say which
// frame asks; the engine refuses by itself a document that Permissions Policy does not let ask, so
// the request is a document of the application's own origin unless a frame of another origin may
// ask (page_frames.hpp): refused while one may. While the engine has yet to say so for a frame (it
// answers within moments of the frame's document), the request waits rather than be refused: the
// engine would keep a refusal for the page's origin.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <webkit/webkit.h>

#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/page_frames.hpp"
#include "shell/media_capture.hpp"

namespace pemvira::shell::gtk {

class MediaPermissionWait {
 public:
  // `origin`: the origin whose documents get media capture (serialised). `document_may` tells
  // whether the window's current top-level document may have a source (its own trust, its address).
  MediaPermissionWait(const PageFrames& frames, std::string origin,
                      std::function<bool(MediaSource)> document_may);
  ~MediaPermissionWait();
  MediaPermissionWait(const MediaPermissionWait&) = delete;
  MediaPermissionWait& operator=(const MediaPermissionWait&) = delete;

  void ask(WebKitUserMediaPermissionRequest* request);
  // The frames changed, or the web process ended: the waiting requests are decided if they can be.
  void frames_changed() { decide(false); }

  const std::string& origin() const { return origin_; }

 private:
  // Decides the waiting requests once the frames tell (or refuses them when `give_up`).
  void decide(bool give_up);
  static gboolean on_wait_over(gpointer self);

  const PageFrames& frames_;
  std::string origin_;
  std::function<bool(MediaSource)> document_may_;
  std::vector<std::pair<GObjectRef<WebKitPermissionRequest>, MediaSource>> waiting_;
  guint wait_ = 0;
};

}  // namespace pemvira::shell::gtk
