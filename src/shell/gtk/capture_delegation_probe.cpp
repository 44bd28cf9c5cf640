/*
 * Runs a script in the page asynchronously and turns the object it returns into a
 * CaptureDelegation for the caller's callback. The callback travels through WebKit's C interface
 * as a heap-allocated Done, which on_probe_answer() calls once and then deletes.
 */
#include "shell/gtk/capture_delegation_probe.hpp"

#include <string_view>
#include <utility>

#include "pemvira/shell_gtk_scripts.hpp"
#include "shell/gtk/jsc_values.hpp"
#include "shell/gtk/script_bridge.hpp"

namespace pemvira::shell::gtk {
namespace {

using Done = std::function<void(std::optional<CaptureDelegation>)>;

// Gives an answer only when both properties can be read; a null value, which a failed script call
// yields, a value that is not an object, or one missing property gives nothing.
std::optional<CaptureDelegation> read_answer(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_object(value)) {
    return std::nullopt;
  }
  auto document = string_property(value, "document");
  auto allow = string_property(value, "allow");
  if (!document || !allow) {
    return std::nullopt;
  }
  return CaptureDelegation{std::move(*document), std::move(*allow)};
}

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  Done* done = static_cast<Done*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  auto answer = read_answer(value);
  if (value != nullptr) {
    g_object_unref(value);
  }
  // The error is dropped, not reported: the caller sees a failed call as an empty answer.
  g_clear_error(&error);
  (*done)(std::move(answer));
  delete done;
}

}  // namespace

void probe_capture_delegation(WebKitWebView* view,
                              std::function<void(std::optional<CaptureDelegation>)> done) {
  const std::string body(gtk_scripts::capture_delegation);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, kBridgeWorld, nullptr, nullptr,
      on_probe_answer, new Done(std::move(done)));
}

}  // namespace pemvira::shell::gtk
