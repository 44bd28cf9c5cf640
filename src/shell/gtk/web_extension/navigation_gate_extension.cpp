// The web process side of the window's navigation gate. WebKitGTK asks the window about every
// navigation but does not say whether it is the page's own or an embedded frame's, nor who started
// it. This module sees each request before it leaves (WebKitWebPage::send-request, which can
// change it) with the facts the engine puts on it (request_origin.hpp): a main-frame document
// request goes out only when it belongs to the window (started by the window or the page's own
// documents) and the window's policy approved its address; any other is held back before it
// leaves, and the window decides it then, from the facts it is handed (gate_protocol.hpp).
// A request without fetch metadata (plain http) is told for the main frame's by the page's
// address; nothing tells who started it, so it counts as the window's own, as it always did.
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <webkit/webkit-web-process-extension.h>

#include "shell/gtk/web_extension/frame_reports.hpp"
#include "shell/gtk/web_extension/gate_protocol.hpp"
#include "shell/gtk/web_extension/request_origin.hpp"
#include "web/origin.hpp"

namespace {

namespace gate = pemvira::shell::gtk::gate;

// Approvals not yet used: one per navigation the policy let proceed. A navigation that never
// makes its request leaves one behind until the window voids them, so the list is bounded too.
constexpr std::size_t kLimit = 64;
std::deque<std::string> approvals;  // addresses without fragment
std::string secret;                 // the window's, for this run
// The origin of the window's main-frame document as the window last saw it commit, and whether
// the page then held a frame of another origin: for a page that has no document in this web
// process yet (one started for a navigation to another site).
std::string window_top_origin;
bool window_foreign_frames = false;

// Per page: who started the main frame's navigation in progress, for its redirect hops.
std::unordered_map<guint64, pemvira::shell::navigation::Starter> navigation_starter;

void add_approval(std::string_view url) {
  approvals.push_back(gate::without_fragment(url));
  if (approvals.size() > kLimit) {
    approvals.pop_front();
  }
}

bool take_approval(std::string_view url) {
  const std::string address = gate::without_fragment(url);
  for (auto it = approvals.begin(); it != approvals.end(); ++it) {
    if (*it == address) {
      approvals.erase(it);
      return true;
    }
  }
  return false;
}

std::string_view header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
  return value != nullptr ? std::string_view(value) : std::string_view();
}

bool carries_body(const char* method) {
  return method != nullptr && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0;
}

bool is_main_document_without_metadata(WebKitWebPage* page, const char* uri,
                                       SoupMessageHeaders* headers) {
  const char* page_uri = webkit_web_page_get_uri(page);
  return page_uri != nullptr && gate::without_fragment(page_uri) == gate::without_fragment(uri) &&
         header(headers, "Accept").starts_with("text/html");
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected_response, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr || std::string_view(uri).starts_with(gate::kRefusedScheme)) {
    return FALSE;
  }
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const std::string_view mode = header(headers, "Sec-Fetch-Mode");
  bool approved = false;
  if (!mode.empty()) {
    if (mode != "navigate") {
      return FALSE;  // a subresource: the engine's
    }
    // The first request of any navigation uses up an approval for its address: the window
    // approves before it knows which frame a navigation is for.
    approved = take_approval(uri);
    if (header(headers, "Sec-Fetch-Dest") != "document") {
      return FALSE;  // an embedded frame's document loads in its frame
    }
  } else {
    // No fetch metadata (plain http): the page's address is already the main frame's new one
    // when its document request leaves (measured), never so for a frame's. Nothing tells who
    // started it, so it counts as the window's own and the policy decides it, as always.
    if (!is_main_document_without_metadata(page, uri, headers)) {
      return FALSE;
    }
    approved = take_approval(uri);
  }
  const guint64 page_id = webkit_web_page_get_id(page);
  std::string top = gate::main_document_origin(page);
  if (top.empty()) {
    top = window_top_origin;
  }
  const std::string_view referer = header(headers, "Referer");
  const pemvira::web::Origin target = pemvira::web::Origin::of(uri);
  const std::optional<pemvira::web::Origin> referer_origin =
      referer.empty() ? std::nullopt : std::optional(pemvira::web::Origin::of(referer));
  const auto hop = navigation_starter.find(page_id);
  const gate::FetchSite site =
      mode.empty() ? gate::FetchSite::none : gate::fetch_site(header(headers, "Sec-Fetch-Site"));
  const gate::DocumentRequest facts{
      .site = site,
      .target = target,
      .referer = referer_origin,
      .top = top.empty() ? std::nullopt : std::optional(pemvira::web::Origin::of(top)),
      // What this process sees of the page's frames, or, when it holds no document of the page,
      // what the window saw of them in the process that did.
      .foreign_documents = gate::holds_foreign_document(page).value_or(window_foreign_frames),
      .redirect_of = redirected_response != nullptr && hop != navigation_starter.end()
                         ? std::optional(hop->second)
                         : std::nullopt,
  };
  const pemvira::shell::navigation::Starter starter = gate::starter_of(facts);
  using pemvira::shell::navigation::Starter;
  const bool own =
      starter == Starter::window || starter == Starter::page || starter == Starter::app_frame;
  navigation_starter[page_id] = starter;
  if (own && approved) {
    return FALSE;
  }
  // Held back: the load fails at once with an address that names the original and the facts,
  // and the window decides it from the failure. Nothing is sent.
  const gate::HeldFacts held{
      .starter = starter,
      .site = gate::starter_site(site, referer_origin, target),
      .body = carries_body(webkit_uri_request_get_http_method(request)),
  };
  webkit_uri_request_set_uri(request, gate::refused_address(secret, held, uri).c_str());
  return FALSE;
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

void on_top_origin(GVariant* parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sb)"))) {
    return;
  }
  const char* origin = nullptr;
  gboolean foreign = FALSE;
  g_variant_get(parameters, "(&sb)", &origin, &foreign);
  window_top_origin = origin;
  window_foreign_frames = foreign != FALSE;
}

void on_message(WebKitWebProcessExtension*, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  if (std::strcmp(name, gate::kForget) == 0) {
    approvals.clear();
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters != nullptr && std::strcmp(name, gate::kTopOrigin) == 0) {
    on_top_origin(parameters);
    return;
  }
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
    return;
  }
  const char* text = nullptr;
  g_variant_get(parameters, "(&s)", &text);
  if (std::strcmp(name, gate::kApprove) == 0) {
    add_approval(text);
  }
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* user_data) {
  auto* data = const_cast<GVariant*>(user_data);
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE(gate::kInitialisationType))) {
    const char* window_secret = nullptr;
    const char* top_origin = nullptr;
    gboolean foreign = FALSE;
    GVariantIter* iter = nullptr;
    g_variant_get(data, "(&s&sbas)", &window_secret, &top_origin, &foreign, &iter);
    secret = window_secret;
    window_top_origin = top_origin;
    window_foreign_frames = foreign != FALSE;
    const char* url = nullptr;
    while (g_variant_iter_next(iter, "&s", &url)) {
      add_approval(url);
    }
    g_variant_iter_free(iter);
  }
  gate::watch_frames(extension);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(extension, "user-message-received", G_CALLBACK(on_message), nullptr);
}
