/*
 * Runs a script in the web view's top document and turns the string it returns into a
 * FrameProbeAnswer. Each probe carries its callback on the heap through the engine's asynchronous
 * call, and the finish handler runs it and frees it. The watch script goes into the same script
 * world at document start, so it is in place before a probe asks.
 */
#include "shell/gtk/subframe_probe.hpp"

#include <string_view>
#include <utility>

#include "pemvira/shell_gtk_scripts.hpp"
#include "shell/gtk/script_bridge.hpp"

namespace pemvira::shell::gtk {
namespace {

using Done = std::function<void(FrameProbeAnswer)>;

// Only the exact strings "top" and "none" have answers of their own. A null value from a failed
// call, a number or any other text reads as frames.
FrameProbeAnswer read_answer(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) {
    return FrameProbeAnswer::frames;
  }
  char* text = jsc_value_to_string(value);
  const std::string_view answer(text);
  const FrameProbeAnswer result = answer == "top"    ? FrameProbeAnswer::top_action
                                  : answer == "none" ? FrameProbeAnswer::no_frames
                                                     : FrameProbeAnswer::frames;
  // The string view points into this buffer, so the comparisons have to come first.
  g_free(text);
  return result;
}

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  Done* done = static_cast<Done*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  const FrameProbeAnswer answer = read_answer(value);
  if (value != nullptr) {
    g_object_unref(value);
  }
  // The error's details are dropped, since the null value has already made the answer frames.
  g_clear_error(&error);
  (*done)(answer);
  delete done;
}

}  // namespace

void add_top_navigation_watch(WebKitUserContentManager* manager) {
  const std::string text(gtk_scripts::top_navigations);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void probe_subframe_load(WebKitWebView* view, const std::string& url,
                         std::function<void(FrameProbeAnswer answer)> done) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "url", "s", url.c_str());
  const std::string body(gtk_scripts::subframe_probe);
  // The address travels as the argument "url" instead of being spliced into the body, so quotes in
  // it cannot alter the script. The Done allocated here is deleted in on_probe_answer.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
      kBridgeWorld, nullptr, nullptr, on_probe_answer, new Done(std::move(done)));
}

}  // namespace pemvira::shell::gtk
