#include "shell/gtk/web_window.hpp"

#include <cstdio>
#include <iterator>
#include <utility>

#include "shell/gtk/host_prefetch.hpp"
#include "shell/media_capture.hpp"
#include "web/url.hpp"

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

std::string scheme_of(const std::string& url) {
  const auto parsed = web::Url::parse(url);
  return parsed ? parsed->scheme() : std::string();
}

std::string serialised_origin(const std::string& url) {
  const auto parsed = web::Url::parse(url);
  return parsed ? parsed->origin() : std::string();
}

void say(const char* format, const std::string& url) {
  std::fprintf(stderr, format, url.c_str());
  std::fflush(stderr);
}

}  // namespace

WebWindow::WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events)
    : id_(id),
      label_(spec.label),
      media_capture_origin_(serialised_origin(spec.media_capture_origin)),
      app_origin_(serialised_origin(spec.url)),
      events_(events),
      last_trusted_(spec.url) {}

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
  g_signal_connect(view_.get(), "user-message-received", G_CALLBACK(on_user_message), this);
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
  if (capture_wait_ != 0) {
    g_source_remove(capture_wait_);
  }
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
  if (downloads_->take_navigation(decision, url)) {
    return;  // whose it is, is settled when the download starts
  }
  if (requested || main_frame_history(view_.get(), action, url)) {
    decide_for_page(decision, url);
    return;
  }
  const std::string scheme = scheme_of(url);
  if (scheme == "about") {
    // Frames are made with about:blank and about:srcdoc all the time; the main frame is never
    // left with such a document (check_committed).
    webkit_policy_decision_use(decision);
    return;
  }
  if (scheme != "http" && scheme != "https") {
    // No request that the gate could see: decided as the window's own, as always (a mail or
    // telephone address goes to its handler, other schemes nowhere).
    decide_for_page(decision, url);
    return;
  }
  // The gate holds back a main-frame request that is not the window's own or not approved
  // (plain http included: an embedded frame's to plain http beside a page of https the engine
  // then refuses as mixed content, after it asked).
  decide_for_any_frame(decision, action, url);
}

void WebWindow::decide_for_any_frame(WebKitPolicyDecision* decision, WebKitNavigationAction* action,
                                     const std::string& url) {
  constexpr std::size_t kRemembered = 16;
  gestures_.emplace_back(url, webkit_navigation_action_is_user_gesture(action) != FALSE);
  if (gestures_.size() > kRemembered) {
    gestures_.pop_front();
  }
  // Nothing is done for it yet: should it be the window's own and refused, the gate holds its
  // request back and the policy acts then (decide_held_request).
  if (events_.navigation_would_proceed(id_, url)) {
    gate_->approve(url);
  }
  webkit_policy_decision_use(decision);
}

bool WebWindow::take_user_gesture(const std::string& url) {
  for (auto it = gestures_.rbegin(); it != gestures_.rend(); ++it) {
    if (same_document_address(it->first, url)) {
      const bool gesture = it->second;
      gestures_.erase(std::next(it).base());
      return gesture;
    }
  }
  return false;
}

gboolean WebWindow::decide_response(WebKitResponsePolicyDecision* response) {
  const std::string url =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
    // An embedded frame's document: the engine's to show, but not to save for a frame of another
    // origin.
    return downloads_->refuse_frame_response(response) ? TRUE : FALSE;
  }
  if (!loads_.response_arrived(url)) {
    // Either the gate let it leave as the window's own, on the policy's approval, or it is a
    // document for the main frame that the policy never approved (one the gate did not see):
    // decided here, before it shows.
    if (!gate_->take(url) && !events_.on_navigation(id_, url)) {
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
  if (events_.on_navigation(id_, url)) {
    loads_.navigation_approved(url);
    gate_->approve(url);
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void WebWindow::decide_held_request(const gate::Held& held) {
  const std::string& url = held.url;
  if (held.facts.body) {
    say("[pemvira] a form's data for %s was not sent: the window does not let it leave\n", url);
  }
  if (held.facts.own) {
    // The window's own navigation, which the policy has not let in: it decides now, and acts on
    // a refusal (the browser, the sign-in).
    if (!events_.on_navigation(id_, url) || held.facts.body) {
      return;
    }
    // Let in after all: its approval did not reach the web process that made the request. It is
    // loaded again as a plain navigation, once; a body is never sent again without its form.
    if (same_document_address(reloaded_after_gate_, url)) {
      return;
    }
    reloaded_after_gate_ = url;
    navigate(url);
    return;
  }
  // Started by a frame of another origin: the window stays as it is and no sign-in starts. A frame
  // the user clicked may still hand the browser an address of its own site, when the policy
  // sends that address there anyway.
  const bool clicked = take_user_gesture(url);
  if (clicked && held.facts.same_site && serialised_origin(url) != app_origin_ &&
      !events_.navigation_would_proceed(id_, url)) {
    (void)events_.on_navigation(id_, url);
    return;
  }
  say("[pemvira] a frame of another origin tried to move the window to %s; it stays\n", url);
}

void WebWindow::check_committed(const std::string& url) {
  if (loads_.document_trusted()) {
    last_trusted_ = url;
    crashes_->committed(url);
    return;
  }
  const std::string scheme = scheme_of(url);
  if (scheme == "http" || scheme == "https") {
    return;  // the engine's error page of a load that failed
  }
  // A document that no navigation of the policy brought: about:blank, to which a frame of another
  // origin sent the window. The last page the window trusted comes back (reload would otherwise
  // reload the blank one).
  say("[pemvira] the window was given a page of no address (%s); the last page comes back\n", url);
  navigate(last_trusted_);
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
    case WEBKIT_LOAD_COMMITTED: {
      const std::string uri = view_uri(view);
      window.loads_.load_committed(uri);
      window.gate_->forget();
      window.gate_->committed(serialised_origin(uri));
      window.reloaded_after_gate_.clear();
      window.check_committed(uri);
      break;
    }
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
  window.gate_->forget();
  if (auto held = held_by_gate(url)) {
    // The gate held the request back before it left; the previous page stays while the window
    // decides (and no error page is shown for the gate's own address).
    window.loads_.load_failed(url);
    window.decide_held_request(*held);
    return TRUE;
  }
  if (window.loads_.load_failed(url) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    return FALSE;  // the engine shows its error page (none for a cancelled or refused load)
  }
  // A main-frame load the policy never saw failed before its response (plain http beside a page of
  // plain http): its error page would put the address in the window. The policy decides it now;
  // refused, the previous page stays.
  return window.events_.on_navigation(window.id_, url) ? FALSE : TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.frames_.clear();
  window.decide_waiting_capture(false);
  window.events_.on_web_process_ended(window.id_);
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (name == gate::kMainDocument) {
    window.frames_.clear();
  } else if (name == gate::kFrameGone && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
    guint64 frame = 0;
    g_variant_get(parameters, "(t)", &frame);
    window.frames_.gone(frame);
  } else if (name == gate::kFrameDocument && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tss)"))) {
    guint64 frame = 0;
    const char* origin = nullptr;
    const char* capture = nullptr;
    g_variant_get(parameters, "(t&s&s)", &frame, &origin, &capture);
    const FrameCapture state = capture == gate::kCaptureDenied    ? FrameCapture::denied
                               : capture == gate::kCaptureAllowed ? FrameCapture::allowed
                                                                  : FrameCapture::pending;
    window.frames_.document(frame, origin, state);
  } else {
    return FALSE;
  }
  window.decide_waiting_capture(false);
  return TRUE;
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
  waiting_capture_.emplace_back(GObjectRef<WebKitPermissionRequest>::retain(permission), source);
  decide_waiting_capture(false);
}

void WebWindow::decide_waiting_capture(bool give_up) {
  // WebKitGTK does not say which frame asks. The engine refuses by itself a document that
  // Permissions Policy does not let ask, so the request is a document of the application's own
  // origin unless a frame of another origin may ask: refused while one may. While the engine has
  // yet to say so for a frame (it answers within moments of the frame's document), the request
  // waits rather than be refused: the engine would keep a refusal for the page's origin.
  const auto requester = frames_.capture_requester(media_capture_origin_);
  if (requester == PageFrames::Requester::not_yet_known && !give_up) {
    if (capture_wait_ == 0 && !waiting_capture_.empty()) {
      constexpr guint kLongestWaitMs = 2000;
      capture_wait_ = g_timeout_add(kLongestWaitMs, on_capture_wait_over, this);
    }
    return;
  }
  auto waiting = std::move(waiting_capture_);
  waiting_capture_.clear();
  if (capture_wait_ != 0) {
    g_source_remove(capture_wait_);
    capture_wait_ = 0;
  }
  for (auto& [request, source] : waiting) {
    if (requester == PageFrames::Requester::page && media_capture_for_document(source)) {
      webkit_permission_request_allow(request.get());
    } else {
      webkit_permission_request_deny(request.get());
    }
  }
}

gboolean WebWindow::on_capture_wait_over(gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.capture_wait_ = 0;
  window.decide_waiting_capture(true);
  return G_SOURCE_REMOVE;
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
