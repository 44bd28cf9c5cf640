#include "shell/gtk/web_extension/frame_reports.hpp"

#include <optional>
#include <string_view>
#include <unordered_map>

#include "shell/gtk/jsc_values.hpp"
#include "shell/gtk/web_extension/gate_protocol.hpp"

namespace pemvira::shell::gtk::gate {
namespace {

WebKitWebProcessExtension* process = nullptr;
WebKitScriptWorld* world = nullptr;
// Names this web process in every report: WebKitGTK's frame identifiers are unique within one
// web process only, and after a process swap a late report of the old one must not speak for a
// frame of the new one.
guint64 token = 0;
std::unordered_map<guint64, std::string> main_origins;  // page -> its main document's origin
// The frames whose end is watched: their page, their document's origin and which of their
// documents is the current one (an answer that comes after its document was replaced, or after
// its frame went, is no longer true).
struct FrameState {
  guint64 page = 0;
  unsigned document = 0;
  std::string origin;
};
std::unordered_map<guint64, FrameState> documents;

// Asks the engine, in the frame's document, whether Permissions Policy lets it use the microphone
// or the camera: a query of a feature the document may not use answers "denied" (measured with
// WebKitGTK 2.50.6: a frame of another origin without `allow` answers "denied", one whose element
// allows the microphone "prompt"). A query that fails counts as allowed.
constexpr const char* kCaptureQuery = R"js(
(report) => {
  const permissions = navigator.permissions;
  if (!permissions || typeof permissions.query !== "function") {
    report("denied");  // not a secure context: no media capture at all
    return;
  }
  const ask = (name) => permissions.query({ name }).then((s) => s.state, () => "failed");
  Promise.all([ask("microphone"), ask("camera")]).then(
    (states) => report(states.every((s) => s === "denied") ? "denied" : "allowed"),
    () => report("allowed"));
}
)js";

struct FrameKey {
  guint64 page;
  guint64 frame;
};

void send(guint64 page_id, WebKitUserMessage* message) {
  WebKitWebPage* page = webkit_web_process_extension_get_page(process, page_id);
  if (page == nullptr) {
    g_object_ref_sink(message);
    g_object_unref(message);
    return;
  }
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
}

void report_document(guint64 page, guint64 frame, const std::string& origin,
                     std::string_view capture) {
  send(page,
       webkit_user_message_new(kFrameDocument, g_variant_new("(ttss)", token, frame, origin.c_str(),
                                                             std::string(capture).c_str())));
}

struct CaptureAnswer {
  FrameKey key;
  unsigned document;
  std::string origin;
};

void on_capture_answer(const char* state, gpointer data) {
  const auto* answer = static_cast<CaptureAnswer*>(data);
  const auto current = documents.find(answer->key.frame);
  if (current == documents.end() || current->second.document != answer->document) {
    return;
  }
  const std::string_view text = state != nullptr ? state : "";
  report_document(answer->key.page, answer->key.frame, answer->origin,
                  text == kCaptureDenied ? kCaptureDenied : kCaptureAllowed);
}

void forget_answer(gpointer data) {
  delete static_cast<CaptureAnswer*>(data);
}

void on_frame_finalized(gpointer data, GObject*) {
  auto* key = static_cast<FrameKey*>(data);
  documents.erase(key->frame);
  send(key->page, webkit_user_message_new(kFrameGone, g_variant_new("(tt)", token, key->frame)));
  delete key;
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  // The document's own origin, as the engine has it (an about:blank or srcdoc document has its
  // creator's; a sandboxed one is opaque): no page script has run in it yet, and none reaches
  // this world.
  const std::string origin =
      take_string(jsc_context_evaluate(context, "self.origin", -1)).value_or(std::string());
  const guint64 page_id = webkit_web_page_get_id(page);
  if (webkit_frame_is_main_frame(frame)) {
    main_origins[page_id] = origin;
    send(page_id, webkit_user_message_new(kMainDocument, g_variant_new("(t)", token)));
    g_object_unref(context);
    return;
  }
  const guint64 frame_id = webkit_frame_get_id(frame);
  const auto [entry, first] = documents.try_emplace(frame_id);
  entry->second.page = page_id;
  entry->second.origin = origin;
  if (first) {
    // The engine drops its frame object when the frame goes (its element removed, or the page
    // that held it replaced).
    g_object_weak_ref(G_OBJECT(frame), on_frame_finalized, new FrameKey{page_id, frame_id});
  }
  const unsigned document = ++entry->second.document;
  report_document(page_id, frame_id, origin, kCapturePending);
  JSCValue* query = jsc_context_evaluate(context, kCaptureQuery, -1);
  JSCValue* callback =
      jsc_value_new_function(context, nullptr, G_CALLBACK(on_capture_answer),
                             new CaptureAnswer{FrameKey{page_id, frame_id}, document, origin},
                             forget_answer, G_TYPE_NONE, 1, G_TYPE_STRING);
  if (query != nullptr && jsc_value_is_function(query)) {
    JSCValue* result = jsc_value_function_call(query, JSC_TYPE_VALUE, callback, G_TYPE_NONE);
    if (result != nullptr) {
      g_object_unref(result);
    }
  }
  g_object_unref(callback);
  if (query != nullptr) {
    g_object_unref(query);
  }
  g_object_unref(context);
}

void on_page_gone(gpointer data, GObject*) {
  main_origins.erase(GPOINTER_TO_SIZE(data));
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_object_weak_ref(G_OBJECT(page), on_page_gone, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

void watch_frames(WebKitWebProcessExtension* extension) {
  process = extension;
  token = (static_cast<guint64>(g_random_int()) << 32) | g_random_int();
  world = webkit_script_world_new_with_name("pemvira-frames");
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}

std::string main_document_origin(WebKitWebPage* page) {
  const auto found = main_origins.find(webkit_web_page_get_id(page));
  return found != main_origins.end() ? found->second : std::string();
}

std::optional<bool> holds_foreign_document(WebKitWebPage* page) {
  const guint64 page_id = webkit_web_page_get_id(page);
  const auto top = main_origins.find(page_id);
  if (top == main_origins.end()) {
    return std::nullopt;  // no document of the page in this process
  }
  for (const auto& [frame, state] : documents) {
    // An opaque document ("null") is of no origin, so of another one than the top's.
    if (state.page == page_id && (state.origin != top->second || state.origin == "null")) {
      return true;
    }
  }
  return false;
}

}  // namespace pemvira::shell::gtk::gate
