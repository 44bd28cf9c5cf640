#include "shell/gtk/web_window.hpp"

#include <utility>

#include "shell/gtk/navigation_frame.hpp"
#include "shell/gtk/subframe_probe.hpp"

namespace pemvira::shell::gtk {
namespace {

std::string view_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

}  // namespace

WebWindow::WebWindow(WindowId id, const WindowSpec& spec, BackendEvents& events)
    : id_(id), label_(spec.label), events_(events) {}

std::shared_ptr<WebWindow> WebWindow::open(GtkApplication* app, WindowId id, const WindowSpec& spec,
                                           BackendEvents& events) {
  std::shared_ptr<WebWindow> window(new WebWindow(id, spec, events));
  window->build(app, spec);
  return window;
}

void WebWindow::build(GtkApplication* app, const WindowSpec& spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  view_ = GObjectRef<WebKitWebView>::retain(WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)));
  bridge_ = std::make_unique<ScriptBridge>(
      content, spec.user_scripts,
      [this](BridgeCall call, Reply reply) { on_bridge_call(std::move(call), std::move(reply)); });
  g_object_unref(content);  // the web view holds it

  // The one web view setting the application needs: media capture, so that the page can record.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view_.get()), TRUE);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_.get(), "permission-request", G_CALLBACK(on_permission_request), this);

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
  gtk_window_set_child(window_.get(), GTK_WIDGET(view_.get()));
  close_consent_ = std::make_unique<CloseConsent>(window_.get(), view_.get());
  gtk_window_present(window_.get());
  navigate(spec.url);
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
    default:
      return FALSE;  // responses: the engine's default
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
  switch (classify_navigation(requested, webkit_navigation_action_is_redirect(action),
                              loads_.provisional())) {
    case NavigationFrame::main:
      decide_for_page(decision, url);
      return;
    case NavigationFrame::sub_frame:
      webkit_policy_decision_use(decision);
      return;
    case NavigationFrame::ask_page:
      break;
  }
  // The engine waits for the decision while the top document is asked.
  auto held = std::make_shared<GObjectRef<WebKitPolicyDecision>>(
      GObjectRef<WebKitPolicyDecision>::retain(decision));
  std::weak_ptr<WebWindow> weak = weak_from_this();
  probe_subframe_load(view_.get(), url, [weak, held, url](bool is_subframe_load) {
    auto self = weak.lock();
    if (!self) {
      webkit_policy_decision_ignore(held->get());
    } else if (is_subframe_load) {
      webkit_policy_decision_use(held->get());
    } else {
      self->decide_for_page(held->get(), url);
    }
  });
}

void WebWindow::decide_for_page(WebKitPolicyDecision* decision, const std::string& url) {
  if (events_.on_navigation(id_, url)) {
    loads_.navigation_approved();
    approved_url_ = url;
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& window = *static_cast<WebWindow*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // The web view still shows the previous address while a page's own navigation starts.
      if (window.loads_.load_started()) {
        window.events_.on_page_load(window.id_, LoadEvent::started, window.approved_url_);
      }
      break;
    case WEBKIT_LOAD_COMMITTED:
      window.loads_.load_committed();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (window.loads_.load_finished()) {
        window.events_.on_page_load(window.id_, LoadEvent::finished, view_uri(view));
      }
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                   gpointer self) {
  static_cast<WebWindow*>(self)->loads_.load_failed();
  return FALSE;  // the engine shows its error page
}

gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
  // Media capture (microphone or camera) is granted at once, without a prompt; the page records
  // from the capture device through it. Nothing else is granted.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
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
