// The command bridge inside one web view: the page's window.pemviraDesktop, the relay in a script
// world of its own that alone sees the native message handler, the scripts the shell adds to every
// page, and the native end that turns each relayed call into a BridgeCall with a reply.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <webkit/webkit.h>

#include "shell/backend.hpp"
#include "shell/gtk/gobject_ref.hpp"

namespace pemvira::shell::gtk {

// The script world of the relay (and of the sub-frame probe). Pages cannot run script in it.
inline constexpr const char* kBridgeWorld = "pemvira-desktop";

// One call as the relay posted it.
struct BridgeCall {
  std::string command;
  std::string arguments_json;
  // location.href of the top document, read in the relay's world: a check on the engine's answer,
  // never the address the call is judged by.
  std::string relay_document;
};

using BridgeCallSink = std::function<void(BridgeCall call, Reply reply)>;

class ScriptBridge {
 public:
  // Adds the scripts (bridge, media-capture workarounds, relay, then `page_scripts` in order, all
  // at document start in the top frame, but the workarounds in every frame of
  // `media_capture_origin`, the origin that records) and the message handler to `manager`. `sink`
  // is called on the main thread for every call; the reply must be called once, on the main
  // thread.
  ScriptBridge(WebKitUserContentManager* manager, const std::vector<std::string>& page_scripts,
               const std::string& media_capture_origin, BridgeCallSink sink);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  GObjectRef<WebKitUserContentManager> manager_;
  gulong handler_id_ = 0;
  BridgeCallSink sink_;
};

}  // namespace pemvira::shell::gtk
