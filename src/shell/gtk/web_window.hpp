// One window of the application and its web view: created with the shell's settings and no others,
// and wired to the shell's events (navigation decisions, load events, bridge calls).
#pragma once

#include <deque>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/backend.hpp"
#include "shell/gtk/close_consent.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/gtk/notice_view.hpp"
#include "shell/gtk/page_frames.hpp"
#include "shell/navigation/page_load_tracker.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/gtk/unreachable_retry.hpp"
#include "shell/gtk/view_keys.hpp"
#include "shell/media_capture.hpp"

namespace pemvira::shell::gtk {

using navigation::PageLoadTracker;
using navigation::same_document_address;

class WebWindow : public std::enable_shared_from_this<WebWindow> {
 public:
  // Creates, shows and starts loading the window, its web view on `session`. Main thread only,
  // like every call below.
  static std::shared_ptr<WebWindow> open(GtkApplication* app, WebKitNetworkSession* session,
                                         WindowId id, const WindowSpec& spec,
                                         BackendEvents& events);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  GtkWindow* gtk_window() const { return window_.get(); }
  void navigate(const std::string& url);
  void focus();
  Size inner_size() const;

 private:
  WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events);
  void build(GtkApplication* app, WebKitNetworkSession* session, const WindowSpec& spec);

  void decide_navigation(WebKitNavigationPolicyDecision* decision);
  // A navigation known to be the window's own: the policy decides it (and acts on a refusal).
  void decide_for_page(WebKitPolicyDecision* decision, const std::string& url);
  // A navigation of the web that may be the window's own or an embedded frame's: the engine goes
  // ahead, with an approval for the gate should it be the window's and the policy let it in.
  void decide_for_any_frame(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                            const std::string& url);
  // The gate held back a main-frame request.
  void decide_held_request(const gate::Held& held);
  // The backstop for documents the gate does not see: returns TRUE when it decided (the
  // signal's answer).
  gboolean decide_response(WebKitResponsePolicyDecision* response);
  // A main-frame document committed: one that no navigation of the policy brought (about:blank
  // sent by a frame) is replaced by the last page the window trusted.
  void check_committed(const std::string& url);
  void decide_media_capture(WebKitUserMediaPermissionRequest* request);
  // Decides the requests waiting for the engine's answer about a frame, once it is known (or
  // refuses them when `give_up`).
  void decide_waiting_capture(bool give_up);
  static gboolean on_capture_wait_over(gpointer self);
  // Whether the window's current document may have the microphone or the camera, as far as the
  // engine tells (`source`; which frame asks it does not say).
  bool media_capture_for_document(MediaSource source) const;
  // Whether the user's click started the latest navigation to `url` the engine asked about.
  bool take_user_gesture(const std::string& url);
  void on_bridge_call(BridgeCall call, Reply reply);
  std::string calling_document(const std::string& relay_document) const;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  // The web process's reports on the page's frames (web_extension/frame_reports.hpp).
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  // Tells the shell; bringing the page back is CrashRecovery's.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  WindowId id_;
  std::string label_;
  std::string media_capture_origin_;
  std::string app_origin_;  // of the window's first address, serialised
  BackendEvents& events_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> view_;
  // What the window shows when the page is gone, and the two ways it comes back.
  std::unique_ptr<NoticeView> notices_;
  std::unique_ptr<CrashRecovery> crashes_;
  std::unique_ptr<UnreachableRetry> retries_;
  std::unique_ptr<ViewKeys> keys_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<ScriptBridge> bridge_;
  std::unique_ptr<CloseConsent> close_consent_;
  std::unique_ptr<NavigationGate> gate_;
  PageLoadTracker loads_;
  // The address the shell last asked the web view to load, until the engine asks about it.
  std::string requested_url_;
  // The address the window last loaded again after the gate had held it back, until a document
  // commits: held back once more, it is not loaded a third time.
  std::string reloaded_after_gate_;
  // The last main-frame document the window trusted, brought back when the main frame is given
  // one no navigation of the policy brought.
  std::string last_trusted_;
  // The navigations of the web the engine asked about lately, and whether a user's click started
  // each (the engine puts no such fact on the request the gate sees).
  std::deque<std::pair<std::string, bool>> gestures_;
  PageFrames frames_;
  // Media-capture requests that wait while a frame of another origin has no answer yet; the
  // engine waits with them, for a short while at most.
  std::vector<std::pair<GObjectRef<WebKitPermissionRequest>, MediaSource>> waiting_capture_;
  guint capture_wait_ = 0;
};

}  // namespace pemvira::shell::gtk
