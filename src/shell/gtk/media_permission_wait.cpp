/*
 * Queues media capture requests and answers them together once the frames tell who asks. ask adds
 * a request and tries decide at once; frame changes and the timeout call decide again. decide
 * either keeps the queue with one timeout running, or empties it and answers each request.
 */
#include "shell/gtk/media_permission_wait.hpp"

namespace pemvira::shell::gtk {

MediaPermissionWait::MediaPermissionWait(const PageFrames& frames, std::string origin,
                                         std::function<bool(MediaSource)> document_may)
    : frames_(frames), origin_(std::move(origin)), document_may_(std::move(document_may)) {}

MediaPermissionWait::~MediaPermissionWait() {
  if (wait_ != 0) {
    g_source_remove(wait_);
  }
}

void MediaPermissionWait::ask(WebKitUserMediaPermissionRequest* request) {
  WebKitPermissionRequest* permission = WEBKIT_PERMISSION_REQUEST(request);
  const MediaSource source = webkit_user_media_permission_is_for_display_device(request)
                                 ? MediaSource::screen
                                 : MediaSource::microphone_or_camera;
  waiting_.emplace_back(GObjectRef<WebKitPermissionRequest>::retain(permission), source);
  decide(false);
}

void MediaPermissionWait::decide(bool give_up) {
  const auto requester = frames_.capture_requester(origin_);
  if (requester == PageFrames::Requester::not_yet_known && !give_up) {
    // One timeout serves the whole queue and later requests do not extend it: one arriving 1500 ms
    // after the first waits at most 500 ms more.
    if (wait_ == 0 && !waiting_.empty()) {
      constexpr guint kLongestWaitMs = 2000;
      wait_ = g_timeout_add(kLongestWaitMs, on_wait_over, this);
    }
    return;
  }
  // Moved out before answering, so that a request added meanwhile cannot disturb the loop.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (wait_ != 0) {
    g_source_remove(wait_);
    wait_ = 0;
  }
  for (auto& [request, source] : waiting) {
    if (requester == PageFrames::Requester::page && document_may_(source)) {
      webkit_permission_request_allow(request.get());
    } else {
      webkit_permission_request_deny(request.get());
    }
  }
}

gboolean MediaPermissionWait::on_wait_over(gpointer self) {
  auto& wait = *static_cast<MediaPermissionWait*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so decide must not find its id and remove it too.
  wait.wait_ = 0;
  wait.decide(true);
  return G_SOURCE_REMOVE;
}

}  // namespace pemvira::shell::gtk
