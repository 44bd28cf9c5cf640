#include "shell/gtk/web_window.hpp"

#include <utility>

#include "shell/gtk/host_prefetch.hpp"
#include "shell/media_capture.hpp"
#include "web/origin.hpp"

namespace pemvira::shell::gtk {
namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// One of the web process's reports on the page's frames, into `frames`; false when the message is
// no such report.
bool take_frame_report(WebKitUserMessage* message, PageFrames& frames) {
  const std::string_view name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  guint64 process = 0;
  guint64 frame = 0;
  if (name == gate::kMainDocument && parameters != nullptr &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(t)"))) {
    g_variant_get(parameters, "(t)", &process);
    frames.main_document(process);
  } else if (name == gate::kFrameGone && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tt)"))) {
    g_variant_get(parameters, "(tt)", &process, &frame);
    frames.gone(process, frame);
  } else if (name == gate::kFrameDocument && parameters != nullptr &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ttss)"))) {
    const char* origin = nullptr;
    const char* capture = nullptr;
    g_variant_get(parameters, "(tt&s&s)", &process, &frame, &origin, &capture);
    const FrameCapture state = capture == gate::kCaptureDenied    ? FrameCapture::denied
                               : capture == gate::kCaptureAllowed ? FrameCapture::allowed
                                                                  : FrameCapture::pending;
    frames.document(process, frame, origin, state);
  } else {
    return false;
  }
  return true;
}

}  // namespace

WebWindow::WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events)
    : id_(id), label_(spec.label), events_(events) {}

std::shared_ptr<WebWindow> WebWindow::open(GtkApplication* app, WebKitNetworkSession* session,
                                           GateHub& gates, WindowId id, const WindowSpec& spec,
                                           BackendEvents& events) {
  std::shared_ptr<WebWindow> window(new WebWindow(id, spec, events));
  window->build(app, session, gates, spec);
  return window;
}

void WebWindow::build(GtkApplication* app, WebKitNetworkSession* session, GateHub& gates,
                      const WindowSpec& spec) {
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
  downloads_ = std::make_unique<Downloads>(view_.get(), spec.url);
  activation_ = std::make_unique<UserActivation>(GTK_WIDGET(view_.get()));
  navigation_ = std::make_unique<NavigationSignals>(NavigationSignals::Parts{
      .id = id_,
      .events = &events_,
      .view = view_.get(),
      .gates = &gates,
      .downloads = downloads_.get(),
      .retries = retries_.get(),
      .crashes = crashes_.get(),
      .frames = &frames_,
      .activation = activation_.get(),
      .load = load,
      .first_url = spec.url,
  });
  close_consent_ = std::make_unique<CloseConsent>(window_.get(), view_.get(), notices_->widget());
  gtk_window_set_child(window_.get(), close_consent_->widget());
  keys_ = std::make_unique<ViewKeys>(
      window_.get(), view_.get(), *notices_, load,
      [this](const std::string& target) { navigation_->moving_in_history(target); });
  // No origin at all ("null") gets media capture: an opaque frame is nobody's.
  const web::Origin capture = web::Origin::of(spec.media_capture_origin);
  media_ = std::make_unique<MediaPermissionWait>(
      frames_, capture.opaque() ? std::string() : capture.serialize(),
      [this](MediaSource source) { return media_capture_for_document(source); });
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
  navigation_->loading(url);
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

void WebWindow::frames_changed() {
  navigation_->frames_changed();
  media_->frames_changed();
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                          gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  window.frames_.clear();
  window.frames_changed();
  window.events_.on_web_process_ended(window.id_);
}

gboolean WebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  if (!take_frame_report(message, window.frames_)) {
    return FALSE;
  }
  window.frames_changed();
  return TRUE;
}

gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer self) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    static_cast<WebWindow*>(self)->media_->ask(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

bool WebWindow::media_capture_for_document(MediaSource source) const {
  // The top-level document, trusted only after a load the policy approved.
  return navigation_->loads().document_trusted() &&
         media_capture_granted(source, view_uri(view_.get()), media_->origin());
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
  if (!navigation_->loads().document_trusted()) {
    return {};
  }
  std::string uri = view_uri(view_.get());
  if (uri != relay_document) {
    return {};
  }
  return uri;
}

}  // namespace pemvira::shell::gtk
