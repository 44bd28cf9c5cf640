#include "shell/gtk/script_bridge.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include <glib.h>

#include "pemvira/shell_gtk_scripts.hpp"
#include "shell/gtk/jsc_values.hpp"
#include "shell/gtk/origin_scope.hpp"

namespace pemvira::shell::gtk {
namespace {

constexpr const char* kHandlerName = "pemviraDesktopBridge";
constexpr const char* kMessageSignal = "script-message-with-reply-received::pemviraDesktopBridge";

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The media-capture workarounds wherever the application may record: every frame of its origin,
// nested ones included, and no document of another origin, so that a third party's frames keep
// the engine's own objects. A frame the application fills itself (about:blank, srcdoc) is left
// out: the allow list goes by the document's address, and a third party's about:blank frame has
// the same one. Without an origin that a pattern can name, the top frame alone, of any origin.
void add_media_capture(WebKitUserContentManager* manager, const std::string& app_origin) {
  const auto scope = origin_scope(app_origin);
  if (!scope) {
    add_script(manager, gtk_scripts::media_capture, nullptr);
    return;
  }
  const std::string text = confined_to(*scope, gtk_scripts::media_capture);
  const char* const allow_list[] = {scope->allow_pattern.c_str(), nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The engine's reply handle for one call. Answers exactly once: a call the shell dropped without
// answering is rejected rather than left pending in the page.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!answered_) {
      webkit_script_message_reply_return_error_message(reply_, "the desktop shell gave no answer");
    }
    g_object_unref(context_);
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(ReplyKind kind, const std::string& text) {
    if (answered_) {
      return;
    }
    answered_ = true;
    // One string: a kind letter, then the text, which the page parses itself (the engine's own
    // JSON conversion would not keep the order of object members).
    const char letter = kind == ReplyKind::resolve        ? 'r'
                        : kind == ReplyKind::reject_value ? 'v'
                                                          : 'e';
    const std::string wire = letter + text;
    JSCValue* value = jsc_value_new_string(context_, wire.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

}  // namespace

ScriptBridge::ScriptBridge(WebKitUserContentManager* manager,
                           const std::vector<std::string>& page_scripts,
                           const std::string& media_capture_origin, BridgeCallSink sink)
    : manager_(GObjectRef<WebKitUserContentManager>::retain(manager)), sink_(std::move(sink)) {
  add_script(manager, gtk_scripts::page_bridge, nullptr);
  add_media_capture(manager, media_capture_origin);
  add_script(manager, gtk_scripts::bridge_relay, kBridgeWorld);
  for (const std::string& script : page_scripts) {
    add_script(manager, script, nullptr);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                         kBridgeWorld);
  handler_id_ = g_signal_connect(manager, kMessageSignal, G_CALLBACK(on_message), this);
}

ScriptBridge::~ScriptBridge() {
  g_signal_handler_disconnect(manager_.get(), handler_id_);
  webkit_user_content_manager_unregister_script_message_handler(manager_.get(), kHandlerName,
                                                                kBridgeWorld);
}

gboolean ScriptBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  Reply answer = [pending](ReplyKind kind, std::string text) { pending->answer(kind, text); };

  auto command = jsc_value_is_object(value) ? string_property(value, "command") : std::nullopt;
  auto arguments = jsc_value_is_object(value) ? string_property(value, "arguments") : std::nullopt;
  auto document = jsc_value_is_object(value) ? string_property(value, "document") : std::nullopt;
  if (!command || !arguments || !document) {
    answer(ReplyKind::reject_error, "malformed bridge call");
    return TRUE;
  }
  static_cast<ScriptBridge*>(self)->sink_(
      BridgeCall{std::move(*command), std::move(*arguments), std::move(*document)},
      std::move(answer));
  return TRUE;
}

}  // namespace pemvira::shell::gtk
