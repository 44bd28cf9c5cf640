#include "shell/gtk/unreachable_retry.hpp"

#include <cstdio>
#include <utility>

#include "shell/page_recovery.hpp"
#include "shell/server_errors.hpp"

namespace pemvira::shell::gtk {

bool is_network_failure(const GError* error) {
  if (error == nullptr) {
    return false;
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    return error->code == WEBKIT_NETWORK_ERROR_FAILED ||
           error->code == WEBKIT_NETWORK_ERROR_TRANSPORT;
  }
  if (error->domain == G_IO_ERROR) {
    return error->code != G_IO_ERROR_CANCELLED;
  }
  return error->domain == G_RESOLVER_ERROR;
}

UnreachableRetry::UnreachableRetry(WebKitWebView* view, NoticeView& notices,
                                   std::function<void(const std::string&)> load,
                                   std::string app_address)
    : view_(view),
      notices_(notices),
      load_(std::move(load)),
      app_address_(std::move(app_address)),
      monitor_(g_network_monitor_get_default()) {
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

UnreachableRetry::~UnreachableRetry() {
  disarm();
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_signal_handlers_disconnect_by_func(view_, reinterpret_cast<gpointer>(on_load_failed), this);
}

void UnreachableRetry::page_loaded() {
  if (!schedule_.waiting()) {
    return;
  }
  schedule_.loaded();
  disarm();
  notices_.hide();
}

void UnreachableRetry::load_started(const std::string& url) {
  if (!schedule_.waiting() || url == url_) {
    return;
  }
  schedule_.loaded();
  disarm();
  notices_.hide();
}

bool UnreachableRetry::decide_response(WebKitResponsePolicyDecision* decision) {
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  const guint status = webkit_uri_response_get_status_code(response);
  if (uri == nullptr || !retries_server_error(static_cast<int>(status), uri, app_address_)) {
    return false;
  }
  std::optional<std::chrono::seconds> asked;
  if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
    if (const char* value = soup_message_headers_get_one(headers, "Retry-After")) {
      asked = retry_after_wait(value, std::chrono::system_clock::now());
    }
  }
  // Ignored, the load ends as one refused by policy: no error page, and no load that counts.
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  server_failed(uri, status, asked);
  return true;
}

gboolean UnreachableRetry::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri,
                                          GError* error, gpointer self) {
  if (is_network_failure(error)) {
    static_cast<UnreachableRetry*>(self)->failed(uri, error);
  }
  return FALSE;  // the engine's error page loads under the notice, as after any failure
}

void UnreachableRetry::failed(const char* uri, const GError* error) {
  url_ = uri != nullptr ? uri : "";
  schedule_.failed();
  if (timer_ == 0) {
    arm();
  }
  std::fprintf(stderr, "[pemvira] could not load %s (%s); retrying\n", url_.c_str(),
               error->message);
  std::fflush(stderr);
  show_notice("サーバーに接続できませんでした。接続が戻ると自動的に再試行します。");
}

void UnreachableRetry::server_failed(const char* uri, guint status,
                                     std::optional<std::chrono::seconds> asked) {
  url_ = uri;
  schedule_.failed();
  // The server's own wait replaces the one armed by the try that it answered.
  if (asked) {
    disarm();
  }
  if (timer_ == 0) {
    arm(asked);
  }
  std::fprintf(stderr, "[pemvira] could not load %s (the server answered %u); retrying\n",
               url_.c_str(), status);
  if (asked) {
    std::fprintf(stderr, "[pemvira] the server asked to try again in %lld s\n",
                 static_cast<long long>(asked->count()));
  }
  std::fflush(stderr);
  show_notice("サーバーが一時的に応答できません。しばらくすると自動的に再試行します。");
}

void UnreachableRetry::show_notice(const char* text) {
  notices_.show("PEMVIRA に接続できません", text, "今すぐ再試行", [this] { retry(); });
}

void UnreachableRetry::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto& retrying = *static_cast<UnreachableRetry*>(self);
  if (available && retrying.schedule_.waiting()) {
    retrying.retry();
  }
}

gboolean UnreachableRetry::on_timer(gpointer self) {
  auto& retrying = *static_cast<UnreachableRetry*>(self);
  retrying.timer_ = 0;
  retrying.retry();
  return G_SOURCE_REMOVE;
}

void UnreachableRetry::retry() {
  disarm();
  // The next try is armed before this one's outcome is known, so that a load that hangs, or one
  // the navigation policy refuses, does not end the retrying; a try still on its way is left to
  // finish.
  if (!webkit_web_view_is_loading(view_)) {
    load_(url_);
  }
  arm();
}

void UnreachableRetry::arm(std::optional<std::chrono::seconds> asked) {
  const auto delay = schedule_.next_delay(asked);
  // Milliseconds rather than g_timeout_add_seconds, whose first call may come up to a second
  // early: a try before the end of the server's Retry-After would only be answered the same.
  timer_ = g_timeout_add(
      static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()),
      on_timer, this);
}

void UnreachableRetry::disarm() {
  if (timer_ != 0) {
    g_source_remove(std::exchange(timer_, 0));
  }
}

}  // namespace pemvira::shell::gtk
