#include "shell/gtk/subframe_probe.hpp"

#include <utility>

#include "pemvira/shell_gtk_scripts.hpp"
#include "shell/gtk/script_bridge.hpp"

namespace pemvira::shell::gtk {
namespace {

using Done = std::function<void(bool)>;

void on_probe_answer(GObject* source, GAsyncResult* result, gpointer data) {
  Done* done = static_cast<Done*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  bool is_subframe = false;
  if (value != nullptr) {
    is_subframe = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  g_clear_error(&error);
  (*done)(is_subframe);
  delete done;
}

}  // namespace

void probe_subframe_load(WebKitWebView* view, const std::string& url,
                         std::function<void(bool is_subframe_load)> done) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "url", "s", url.c_str());
  const std::string body(gtk_scripts::subframe_probe);
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments),
      kBridgeWorld, nullptr, nullptr, on_probe_answer, new Done(std::move(done)));
}

}  // namespace pemvira::shell::gtk
