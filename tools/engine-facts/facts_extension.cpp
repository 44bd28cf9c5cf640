// The web process side of the engine-facts probe: logs every request as send-request sees it,
// every frame's new document as a script world of its own sees it (origin, and the Permissions
// Policy answer for the microphone), and when the engine drops a frame object.
#include <cstdio>
#include <string>

#include <webkit/webkit-web-process-extension.h>

namespace {

// Loaded into the web process, this module writes its observations to stderr as lines starting
// with "WP". Initialization creates a separate script world and subscribes to its
// window-object-cleared signal, and to page creation so that each new page gets a request logger.
// Each cleared window object yields a document line, and the first one for a frame also arranges a
// line for when that frame object goes away.
WebKitScriptWorld* world = nullptr;

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
  std::string text;
  // Requests that are not HTTP have no headers, and their line ends in empty brackets.
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, headers);
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      if (g_ascii_strcasecmp(name, "User-Agent") != 0) {
        text.append(name).append("=").append(value).append("; ");
      }
    }
  }
  const char* page_uri = webkit_web_page_get_uri(page);
  const char* method = webkit_uri_request_get_http_method(request);
  std::fprintf(stderr, "WP send page=%s %s %s redirect=%s [%s]\n",
               page_uri != nullptr ? page_uri : "", method != nullptr ? method : "-",
               webkit_uri_request_get_uri(request),
               redirected != nullptr ? webkit_uri_response_get_uri(redirected) : "-", text.c_str());
  // FALSE lets the request go on; the handler only observes.
  return FALSE;
}

// The object is already being torn down when a weak reference reports, so only the id stored
// beforehand is used.
void on_frame_finalized(gpointer id, GObject*) {
  std::fprintf(stderr, "WP frame-finalized %lu\n",
               static_cast<unsigned long>(GPOINTER_TO_SIZE(id)));
}

void on_window_object_cleared(WebKitScriptWorld* script_world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, script_world);
  // The value returned is that of the last expression, self.origin. The permission query settles
  // later and reports through the console instead, and the leading && skips it where the API does
  // not exist.
  JSCValue* value = jsc_context_evaluate(
      context,
      "navigator.permissions && navigator.permissions.query({name: 'microphone'}).then("
      "(s) => console.log('microphone-permission ' + location.href + ' ' + s.state));"
      "self.origin",
      -1);
  char* origin = jsc_value_to_string(value);
  const char* uri = webkit_frame_get_uri(frame);
  std::fprintf(stderr, "WP document frame=%lu main=%d uri=%s origin=%s\n",
               static_cast<unsigned long>(webkit_frame_get_id(frame)),
               webkit_frame_is_main_frame(frame), uri != nullptr ? uri : "", origin);
  g_free(origin);
  g_object_unref(value);
  g_object_unref(context);
  static GHashTable* watched = g_hash_table_new(nullptr, nullptr);
  // A frame can receive several documents, so this check keeps it from collecting a second weak
  // reference and being reported twice.
  if (!g_hash_table_contains(watched, frame)) {
    g_hash_table_add(watched, frame);
    g_object_weak_ref(G_OBJECT(frame), on_frame_finalized,
                      GSIZE_TO_POINTER(webkit_frame_get_id(frame)));
  }
}

void on_page_created(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  // send-request is a signal of the single page, so it has to be connected for each page as it
  // appears.
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

// WebKit finds this entry point by its exact name, hence the C linkage and the export.
extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  world = webkit_script_world_new_with_name("engine-facts");
  g_signal_connect(world, "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
