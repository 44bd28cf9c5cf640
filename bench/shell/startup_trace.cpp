// Start-up trace for the start-up bench, loaded into a GTK program with LD_PRELOAD: it wraps the
// few GTK, GIO and WebKitGTK calls that mark the road from spawn to the page and writes one line
// per mark, "<CLOCK_MONOTONIC seconds> <mark>", to the file named by STARTUP_TRACE_FILE. The bench
// (startup_bench.py) sets that variable and reads the file; the traced program knows nothing of
// it. Only calls that the program makes into a library can be wrapped, which is all this needs.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

int trace_fd() {
  static const int fd = [] {
    const char* path = std::getenv("STARTUP_TRACE_FILE");
    return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }();
  return fd;
}

void mark(const char* what) {
  const int fd = trace_fd();
  if (fd < 0) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[160];
  const int n = std::snprintf(line, sizeof line, "%lld.%09ld %s\n",
                              static_cast<long long>(now.tv_sec), now.tv_nsec, what);
  if (n > 0) {
    (void)!write(fd, line, static_cast<size_t>(n));
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void on_load() {
  mark("exec");
  // The web engine's own processes inherit the environment: keep the trace to this one.
  unsetenv("LD_PRELOAD");
  unsetenv("STARTUP_TRACE_FILE");
}

gboolean on_startup(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  mark("registered (startup emitted)");
  return TRUE;
}
gboolean on_activate(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  mark("activate");
  return TRUE;
}
gboolean on_open(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  mark("open");
  return TRUE;
}

void on_after_paint(GdkFrameClock* clock, gpointer) {
  mark("window first frame");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      mark("load-changed started");
      break;
    case WEBKIT_LOAD_COMMITTED:
      mark("load-changed committed");
      break;
    case WEBKIT_LOAD_FINISHED:
      mark("load-changed finished");
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) gboolean gtk_init_check() {
  mark("gtk_init_check");
  const gboolean ok = next<gboolean (*)()>("gtk_init_check")();
  mark("gtk initialised");
  return ok;
}

__attribute__((visibility("default"))) GdkGLContext* gdk_display_create_gl_context(
    GdkDisplay* display, GError** error) {
  mark("renderer probe: context");
  return next<GdkGLContext* (*)(GdkDisplay*, GError**)>("gdk_display_create_gl_context")(display,
                                                                                         error);
}

__attribute__((visibility("default"))) void gdk_gl_context_clear_current() {
  next<void (*)()>("gdk_gl_context_clear_current")();
  mark("renderer probe: answered");
}

__attribute__((visibility("default"))) int g_application_run(GApplication* app, int argc,
                                                             char** argv) {
  mark("g_application_run");
  // Emission hooks run before the program's own handlers of "activate" and "open".
  g_signal_add_emission_hook(g_signal_lookup("startup", G_TYPE_APPLICATION), 0, on_startup, nullptr,
                             nullptr);
  g_signal_add_emission_hook(g_signal_lookup("activate", G_TYPE_APPLICATION), 0, on_activate,
                             nullptr, nullptr);
  g_signal_add_emission_hook(g_signal_lookup("open", G_TYPE_APPLICATION), 0, on_open, nullptr,
                             nullptr);
  return next<int (*)(GApplication*, int, char**)>("g_application_run")(app, argc, argv);
}

__attribute__((visibility("default"))) void gtk_window_present(GtkWindow* window) {
  mark("window presented: call");
  next<void (*)(GtkWindow*)>("gtk_window_present")(window);
  mark("window presented: returned");
  static bool first = true;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (first && clock != nullptr) {
    first = false;
    g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), nullptr);
  }
}

__attribute__((visibility("default"))) WebKitUserContentManager* webkit_user_content_manager_new() {
  mark("web view: build");
  return next<WebKitUserContentManager* (*)()>("webkit_user_content_manager_new")();
}

__attribute__((visibility("default"))) GtkWidget* webkit_web_view_new() {
  mark("web view: build");
  return next<GtkWidget* (*)()>("webkit_web_view_new")();
}

// The web engine starts its processes through GIO: which one, and when.
__attribute__((visibility("default"))) GSubprocess* g_subprocess_launcher_spawnv(
    GSubprocessLauncher* launcher, const gchar* const* argv, GError** error) {
  const char* what = "spawn: other";
  for (const gchar* const* arg = argv; *arg != nullptr; ++arg) {
    if (g_str_has_suffix(*arg, "WebKitWebProcess")) {
      what = "spawn: web process";
    } else if (g_str_has_suffix(*arg, "WebKitNetworkProcess")) {
      what = "spawn: network process";
    }
  }
  mark(what);
  return next<GSubprocess* (*)(GSubprocessLauncher*, const gchar* const*, GError**)>(
      "g_subprocess_launcher_spawnv")(launcher, argv, error);
}

__attribute__((visibility("default"))) void webkit_network_session_prefetch_dns(
    WebKitNetworkSession* session, const char* host) {
  mark("prefetch_dns");
  next<void (*)(WebKitNetworkSession*, const char*)>("webkit_network_session_prefetch_dns")(session,
                                                                                            host);
}

__attribute__((visibility("default"))) void webkit_web_view_load_uri(WebKitWebView* view,
                                                                     const gchar* uri) {
  static bool first = true;
  if (first) {
    first = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }
  mark("load_uri: call");
  next<void (*)(WebKitWebView*, const gchar*)>("webkit_web_view_load_uri")(view, uri);
  mark("load_uri: returned");
}

}  // extern "C"
