#include "shell/gtk/web_window.hpp"

#include <utility>

#include "shell/gtk/capture_delegation_probe.hpp"
#include "shell/gtk/host_prefetch.hpp"
#include "shell/gtk/navigation_frame.hpp"
#include "shell/gtk/subframe_probe.hpp"
#include "shell/media_capture.hpp"

namespace pemvira::shell::gtk {
namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

bool listed_in(GList* items, const std::string& url) {
  bool found = false;
  for (GList* item = items; item != nullptr && !found; item = item->next) {
    const char* uri =
        webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data));
    found = uri != nullptr && same_document_address(uri, url);
  }
  g_list_free(items);
  return found;
}

// A reload of the shown page, or a move through the main frame's own back-forward list (which
// holds only addresses of the main frame).
bool main_frame_history(WebKitWebView* view, WebKitNavigationAction* action,
                        const std::string& url) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return same_document_address(view_uri(view), url);
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: {
      WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(view);
      return listed_in(webkit_back_forward_list_get_back_list(list), url) ||
             listed_in(webkit_back_forward_list_get_forward_list(list), url);
    }
    default:
      return false;
  }
}

}  // namespace

WebWindow::WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events)
    : id_(id),
      label_(spec.label),
      media_capture_origin_(spec.media_capture_origin),
      events_(events) {}

std::shared_ptr<WebWindow> WebWindow::open(GtkApplication* app, WebKitNetworkSession* session,
                                           WindowId id, const WindowSpec& spec,
                                           BackendEvents& events) {
  std::shared_ptr<WebWindow> window(new WebWindow(id, spec, events));
  window->build(app, session, spec);
  return window;
}

void WebWindow::build(GtkApplication* app, WebKitNetworkSession* session, const WindowSpec& spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "network-session", session, nullptr)));
  bridge_ = std::make_unique<ScriptBridge>(
      content, spec.user_scripts, spec.media_capture_origin,
      [this](BridgeCall call, Reply reply) { on_bridge_call(std::move(call), std::move(reply)); });
  add_top_navigation_watch(content);
  g_object_unref(content);  // the web view holds it
  // The engine starts its network process with the view: it can look the host up meanwhile.
  prefetch_host_name(view_.get(), spec.url);

  // The one web view setting the application needs: media capture, so that the page can record.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view_.get()), TRUE);
  // Going back or forward loads the page again, as any navigation does, instead of restoring it
  // from the back-forward cache: a restored document passes neither the policy nor the gate, so
  // the window could not know that it is the one the policy approved.
  webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view_.get()), FALSE);
  gate_ = std::make_unique<NavigationGate>(view_.get());

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);

  window_ = GObjectRef<GtkWindow>::retain(GTK_WINDOW(gtk_application_window_new(app)));
  gtk_window_set_title(window_.get(), spec.title.c_str());
  gtk_window_set_default_size(window_.get(), static_cast<int>(spec.inner_size.width),
                              static_cast<int>(spec.inner_size.height));
  if (spec.min_inner_size) {
    // On the web view, so that the content area itself cannot become smaller.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()),
                                static_cast<int>(spec.min_inner_size->width),
                                static_cast<int>(spec.min_inner_size->height));
  }
  notices_ = std::make_unique<NoticeView>(GTK_WIDGET(view_.get()));
  auto load = [this](const std::string& url) { navigate(url); };
  crashes_ = std::make_unique<CrashRecovery>(view_.get(), *notices_, load, spec.url);
  retries_ = std::make_unique<UnreachableRetry>(view_.get(), *notices_, load, spec.url);
  close_consent_ = std::make_unique<CloseConsent>(window_.get(), view_.get(), notices_->widget());
  gtk_window_set_child(window_.get(), close_consent_->widget());
  keys_ = std::make_unique<ViewKeys>(window_.get(), view_.get(), *notices_, load);
  downloads_ = std::make_unique<Downloads>(view_.get(), spec.url);
  // The load first: the engine starts its web process on it, and that start is the longest step
  // before the page's first request; presenting the window (drawing set-up, accessibility bus)
  // then runs beside it instead of before it.
  navigate(spec.url);
  gtk_window_present(window_.get());
}

WebWindow::~WebWindow() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_.get(), this);
  }
}

void WebWindow::navigate(const std::string& url) {
  requested_url_ = url;
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

void WebWindow::focus() {
  gtk_window_present(window_.get());
}

Size WebWindow::inner_size() const {
  const int width = gtk_widget_get_width(GTK_WIDGET(view_.get()));
  const int height = gtk_widget_get_height(GTK_WIDGET(view_.get()));
  if (width > 0 && height > 0) {
    return Size{static_cast<double>(width), static_cast<double>(height)};
  }
  int default_width = 0;
  int default_height = 0;
  gtk_window_get_default_size(window_.get(), &default_width, &default_height);
  return Size{static_cast<double>(default_width), static_cast<double>(default_height)};
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      static_cast<WebWindow*>(self)->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the application opens no other window
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return static_cast<WebWindow*>(self)->decide_response(
          WEBKIT_RESPONSE_POLICY_DECISION(decision));
    default:
      return FALSE;
  }
}

void WebWindow::decide_navigation(WebKitNavigationPolicyDecision* navigation) {
  WebKitPolicyDecision* decision = WEBKIT_POLICY_DECISION(navigation);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool requested = !requested_url_.empty() && url == requested_url_;
  if (requested) {
    requested_url_.clear();
  }
  const NavigationFrame frame = classify_navigation(NavigationFacts{
      .requested_by_shell = requested,
      .main_frame_history = main_frame_history(view_.get(), action, url),
      .is_redirect = webkit_navigation_action_is_redirect(action) != FALSE,
      .main_frame_provisional = loads_.provisional(),
      .frames_present = frames_present_,
  });
  if (frame != NavigationFrame::ask_page) {
    decide_for_frame(decision, frame, url);
    return;
  }
  // The engine waits for the decision while the top document is asked.
  auto held = std::make_shared<GObjectRef<WebKitPolicyDecision>>(
      GObjectRef<WebKitPolicyDecision>::retain(decision));
  std::weak_ptr<WebWindow> weak = weak_from_this();
  probe_subframe_load(view_.get(), url, [weak, held, url](FrameProbeAnswer answer) {
    auto self = weak.lock();
    if (!self) {
      webkit_policy_decision_ignore(held->get());
      return;
    }
    self->decide_for_frame(held->get(), classify_probed(answer, self->frames_present_), url);
  });
}

void WebWindow::decide_for_frame(WebKitPolicyDecision* decision, NavigationFrame frame,
                                 const std::string& url) {
  if (frame == NavigationFrame::main) {
    decide_for_page(decision, url);
    return;
  }
  // An embedded frame's navigation is the engine's; should it be the page's own after all, the
  // navigation gate stops its request and the policy decides it then (decide_stopped_request).
  frames_present_ = true;
  webkit_policy_decision_use(decision);
}

gboolean WebWindow::decide_response(WebKitResponsePolicyDecision* response) {
  const std::string url =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    // An embedded frame's document: the engine's to show.
    frames_present_ = true;
    return FALSE;
  }
  if (!loads_.response_arrived(url)) {
    // A document for the main frame that the policy never approved (a navigation taken for an
    // embedded frame's, or a redirect followed without asking): decided here, before it shows.
    if (!events_.on_navigation(id_, url)) {
      webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(response));
      return TRUE;
    }
    loads_.navigation_approved(url);
    loads_.response_arrived(url);
  }
  if (retries_->decide_response(response)) {
    return TRUE;  // a server away for a moment: retried, not shown
  }
  return FALSE;  // the engine's default: shown, or not if it cannot be
}

void WebWindow::decide_for_page(WebKitPolicyDecision* decision, const std::string& url) {
  if (downloads_->take_navigation(decision, url)) {
    return;
  }
  if (events_.on_navigation(id_, url)) {
    loads_.navigation_approved(url);
    gate_->approve(url);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void WebWindow::decide_stopped_request(const std::string& url) {
  // The navigation was taken for an embedded frame's (or was a redirect of one that was not
  // known to be the page's), and its request never left. Refused, the policy has handed it to
  // the browser or the sign-in; allowed, the window loads it as its own navigation. That load is
  // a plain GET: a form's body or a redirect's method does not survive, which only matters for a
  // page's own navigation that the window could not tell from a frame's in the first place.
  if (!events_.on_navigation(id_, url)) {
    return;
  }
  if (same_document_address(reloaded_after_gate_, url)) {
    // Stopped again although approved: the web process did not get the approval. Loading it
    // once more would only repeat that; the previous page stays.
    return;
  }
  reloaded_after_gate_ = url;
  navigate(url);
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The web view still shows the previous address while a page's own navigation starts.
      if (auto approved = window.loads_.load_started()) {
        window.retries_->load_started(*approved);
        window.events_.on_page_load(window.id_, LoadEvent::started, *approved);
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      // A new document: what the backend knew of the previous one's frames no longer holds.
      window.frames_present_ = false;
      window.loads_.load_committed(view_uri(view));
      window.reloaded_after_gate_.clear();
      if (window.loads_.document_trusted()) {
        window.crashes_->committed(view_uri(view));
      }
      break;
    case WEBKIT_LOAD_FINISHED:
      if (window.loads_.load_finished()) {
        window.retries_->page_loaded();
        window.events_.on_page_load(window.id_, LoadEvent::finished, view_uri(view));
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri,
                                   GError* error, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  const std::string url = failing_uri != nullptr ? failing_uri : "";
  if (auto stopped = stopped_by_gate(url)) {
    // The gate stopped the request before it left; the previous page stays while the policy
    // decides (and no error page is shown for the gate's own address).
    window.loads_.load_failed(url);
    window.decide_stopped_request(*stopped);
    return TRUE;
  }
  if (window.loads_.load_failed(url) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;  // the engine shows its error page (none for a cancelled or refused load)
  }
  // A main-frame load the policy never saw failed before its response (taken for an embedded
  // frame's): its error page would put the address in the window. The policy decides it now;
  // refused, the previous page stays.
  return window.events_.on_navigation(window.id_, url) ? FALSE : TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.events_.on_web_process_ended(window.id_);
}

gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer self) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    static_cast<WebWindow*>(self)->decide_media_capture(
        WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

void WebWindow::decide_media_capture(WebKitUserMediaPermissionRequest* request) {
  WebKitPermissionRequest* permission = WEBKIT_PERMISSION_REQUEST(request);
  const MediaSource source = webkit_user_media_permission_is_for_display_device(request)
                                 ? MediaSource::screen
                                 : MediaSource::microphone_or_camera;
  if (!media_capture_for_document(source)) {
    webkit_permission_request_deny(permission);
    return;
  }
  // WebKitGTK does not say which frame asks, only that the top document is the web application's.
  // The engine refuses by itself a frame of another origin that the page did not delegate capture
  // to (Permissions Policy, before the shell is asked), so the request is the application's own
  // unless the page delegated capture to a frame of another origin: the top document is asked
  // while the engine waits.
  auto held = std::make_shared<GObjectRef<WebKitPermissionRequest>>(
      GObjectRef<WebKitPermissionRequest>::retain(permission));
  std::weak_ptr<WebWindow> weak = weak_from_this();
  probe_capture_delegation(
      view_.get(), [weak, held, source](std::optional<CaptureDelegation> answer) {
        auto self = weak.lock();
        const bool granted = self && answer && self->media_capture_for_document(source) &&
                             of_app_origin(answer->document, self->media_capture_origin_) &&
                             !delegates_media_capture(answer->allow, self->media_capture_origin_);
        if (granted) {
          webkit_permission_request_allow(held->get());
        } else {
          webkit_permission_request_deny(held->get());
        }
      });
}

bool WebWindow::media_capture_for_document(MediaSource source) const {
  // The top-level document, trusted only after a load the policy approved.
  return loads_.document_trusted() &&
         media_capture_granted(source, view_uri(view_.get()), media_capture_origin_);
}

void WebWindow::on_bridge_call(BridgeCall call, Reply reply) {
  const ScriptMessage message{id_, label_, calling_document(call.relay_document),
                              std::move(call.command), std::move(call.arguments_json)};
  events_.on_script_message(message, std::move(reply));
}

std::string WebWindow::calling_document(const std::string& relay_document) const {
  // The engine's committed top-level document, when nothing else is on its way in and it is not
  // the engine's error page. The relay's own reading of the address must agree: a call posted by a
  // document that has since been replaced does not speak for its successor.
  if (!loads_.document_trusted()) {
    return {};
  }
  std::string uri = view_uri(view_.get());
  if (uri != relay_document) {
    return {};
  }
  return uri;
}

}  // namespace pemvira::shell::gtk
