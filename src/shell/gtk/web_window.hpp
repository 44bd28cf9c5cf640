// One window of the application and its web view: created with the shell's settings and no others,
// and wired to the parts that answer the engine (navigation_signals.hpp for navigations,
// media_permission_wait.hpp for the microphone and camera, script_bridge.hpp for bridge calls).
#pragma once

#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "shell/backend.hpp"
#include "shell/gtk/close_consent.hpp"
#include "shell/gtk/crash_recovery.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/media_permission_wait.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/gtk/navigation_signals.hpp"
#include "shell/gtk/notice_view.hpp"
#include "shell/gtk/page_frames.hpp"
#include "shell/gtk/script_bridge.hpp"
#include "shell/gtk/unreachable_retry.hpp"
#include "shell/gtk/user_activation.hpp"
#include "shell/gtk/view_keys.hpp"

namespace pemvira::shell::gtk {

class WebWindow : public std::enable_shared_from_this<WebWindow> {
 public:
  // Creates, shows and starts loading the window, its web view on `session`, its navigation gate
  // in `gates`. Main thread only, like every call below.
  static std::shared_ptr<WebWindow> open(GtkApplication* app, WebKitNetworkSession* session,
                                         GateHub& gates, WindowId id, const WindowSpec& spec,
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
  void build(GtkApplication* app, WebKitNetworkSession* session, GateHub& gates,
             const WindowSpec& spec);

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self);
  // The web process's reports on the page's frames (web_extension/frame_reports.hpp).
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  // Tells the shell; bringing the page back is CrashRecovery's.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  void frames_changed();
  // Whether the window's current document may have the microphone or the camera, as far as the
  // engine tells (`source`; which frame asks it does not say).
  bool media_capture_for_document(MediaSource source) const;
  void on_bridge_call(BridgeCall call, Reply reply);
  std::string calling_document(const std::string& relay_document) const;

  WindowId id_;
  std::string label_;
  BackendEvents& events_;
  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> view_;
  PageFrames frames_;
  // What the window shows when the page is gone, and the two ways it comes back.
  std::unique_ptr<NoticeView> notices_;
  std::unique_ptr<CrashRecovery> crashes_;
  std::unique_ptr<UnreachableRetry> retries_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<UserActivation> activation_;
  std::unique_ptr<NavigationSignals> navigation_;
  std::unique_ptr<ViewKeys> keys_;
  std::unique_ptr<MediaPermissionWait> media_;
  std::unique_ptr<ScriptBridge> bridge_;
  std::unique_ptr<CloseConsent> close_consent_;
};

}  // namespace pemvira::shell::gtk
