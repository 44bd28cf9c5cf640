// One window of the application and its web view: created with the shell's settings and no others,
// and wired to the shell's events (navigation decisions, load events, bridge calls).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/backend.hpp"
#include "shell/gtk/close_consent.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/navigation_frame.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/gtk/notice_view.hpp"
#include "shell/gtk/page_load_tracker.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/gtk/unreachable_retry.hpp"
#include "shell/gtk/view_keys.hpp"
#include "shell/media_capture.hpp"

namespace pemvira::shell::gtk {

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
  void decide_for_frame(WebKitPolicyDecision* decision, NavigationFrame frame,
                        const std::string& url);
  void decide_for_page(WebKitPolicyDecision* decision, const std::string& url);
  // The gate stopped a main-frame request the policy had not approved.
  void decide_stopped_request(const std::string& url);
  // The backstop for documents the gate does not see: returns TRUE when it decided (the
  // signal's answer).
  gboolean decide_response(WebKitResponsePolicyDecision* response);
  void decide_media_capture(WebKitUserMediaPermissionRequest* request);
  // Whether the window's current document may have the microphone or the camera, as far as the
  // engine tells (`source`; which frame asks it does not say).
  bool media_capture_for_document(MediaSource source) const;
  void on_bridge_call(BridgeCall call, Reply reply);
  std::string calling_document(const std::string& relay_document) const;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  // Tells the shell; bringing the page back is CrashRecovery's.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  WindowId id_;
  std::string label_;
  std::string media_capture_origin_;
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
  // The address the window last loaded again after the gate had stopped it, until a document
  // commits: stopped once more, it is not loaded a third time.
  std::string reloaded_after_gate_;
  // Since the last commit in the main frame: an embedded frame navigated or had a document.
  bool frames_present_ = false;
};

}  // namespace pemvira::shell::gtk
