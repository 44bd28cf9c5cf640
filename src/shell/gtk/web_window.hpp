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
#include "shell/gtk/notice_view.hpp"
#include "shell/gtk/page_load_tracker.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/gtk/unreachable_retry.hpp"
#include "shell/gtk/view_keys.hpp"

namespace pemvira::shell::gtk {

class WebWindow : public std::enable_shared_from_this<WebWindow> {
 public:
  // Creates, shows and starts loading the window. Main thread only, like every call below.
  static std::shared_ptr<WebWindow> open(GtkApplication* app, WindowId id, const WindowSpec& spec,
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
  void build(GtkApplication* app, const WindowSpec& spec);

  void decide_navigation(WebKitNavigationPolicyDecision* decision);
  void decide_for_frame(WebKitPolicyDecision* decision, NavigationFrame frame,
                        const std::string& url);
  void decide_for_page(WebKitPolicyDecision* decision, const std::string& url);
  // The backstop: returns TRUE when it decided (the signal's answer).
  gboolean decide_response(WebKitResponsePolicyDecision* response);
  bool grants_media_capture(WebKitUserMediaPermissionRequest* request) const;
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
  PageLoadTracker loads_;
  // The address the shell last asked the web view to load, until the engine asks about it.
  std::string requested_url_;
  // Since the last commit in the main frame: an embedded frame navigated or had a document.
  bool frames_present_ = false;
  // ... and one of those documents came from another origin than the web application's.
  bool foreign_frames_ = false;
};

}  // namespace pemvira::shell::gtk
