// The web process side of the window's navigation gate. WebKitGTK asks the window about every
// navigation but does not say whether it is the page's own or an embedded frame's, and a page
// with frames cannot be told apart in time by the window alone. This module sees each request
// before it leaves (WebKitWebPage::send-request, which can cancel it) and knows main-frame
// documents by the fetch metadata the engine adds to them ("Sec-Fetch-Dest: document"; a frame's
// document says "iframe"). A main-frame document request goes out only when the window's policy
// approved its address; any other is stopped before it leaves and the window decides it then
// (gate_protocol.hpp).
// Requests to addresses that get no fetch metadata (not potentially trustworthy: plain http) are
// not seen as documents here; the window's response stage still decides those.
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include <webkit/webkit-web-process-extension.h>

#include "shell/gtk/web_extension/gate_protocol.hpp"

namespace {

namespace gate = pemvira::shell::gtk::gate;

// Approvals not yet used. An unused one is harmless (the policy's answer for an address does not
// change), so the list is only bounded, not cleared.
constexpr std::size_t kLimit = 64;
std::deque<std::string> approvals;  // addresses without fragment
std::string secret;                 // the window's, for this run

std::string without_fragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

void add_approval(std::string_view url) {
  approvals.push_back(without_fragment(url));
  if (approvals.size() > kLimit) {
    approvals.pop_front();
  }
}

bool take_approval(std::string_view url) {
  const std::string address = without_fragment(url);
  for (auto it = approvals.begin(); it != approvals.end(); ++it) {
    if (*it == address) {
      approvals.erase(it);
      return true;
    }
  }
  return false;
}

bool is_main_frame_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers != nullptr ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination != nullptr && std::strcmp(destination, "document") == 0;
}

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (!is_main_frame_document(request)) {
    return FALSE;  // a frame's document or a subresource: the engine's
  }
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr || std::string_view(uri).starts_with(gate::kRefusedScheme)) {
    return FALSE;
  }
  if (take_approval(uri)) {
    return FALSE;
  }
  // Not approved: the load fails at once with an address that names the original, and the
  // window's policy decides it from the failure. Nothing is sent.
  webkit_uri_request_set_uri(request, gate::refused_address(secret, uri).c_str());
  return FALSE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

void on_message(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), gate::kApprove) != 0) {
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    return;
  }
  const char* url = nullptr;
  g_variant_get(parameters, "(&s)", &url);
  add_approval(url);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE(gate::kInitialisationType))) {
    const char* window_secret = nullptr;
    GVariantIter* iter = nullptr;
    g_variant_get(data, "(&sas)", &window_secret, &iter);
    secret = window_secret;
    const char* url = nullptr;
    while (g_variant_iter_next(iter, "&s", &url)) {
      add_approval(url);
    }
    g_variant_iter_free(iter);
  }
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}
