// The UI process side of the engine-facts probe: a bare web view that logs what WebKitGTK tells
// the embedder about each navigation, response, permission request and download, and what the web
// process side (facts_extension.cpp) reports. See README.md.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

namespace {

// Opens one web view, drives it through a list of steps and prints what the engine reports to
// stdout as lines starting with "UI". main stores the steps and starts the application; activation
// builds the view, connects the handlers, loads the first address and starts a timer. Each tick
// then runs one step while the handlers log the navigations, responses, permission requests and
// downloads that follow. The view and the step position are shared through the globals here, so
// the view must exist before the timer starts.
WebKitWebView* view = nullptr;
char** steps = nullptr;
int step_count = 0;
// Index of the next step to run; it equals step_count once all of them have been started.
int step_at = 0;

std::string headers_of(WebKitURIRequest* request) {
  std::string text;
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    const char* name = nullptr;
    const char* value = nullptr;
    soup_message_headers_iter_init(&iter, headers);
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      if (g_ascii_strcasecmp(name, "User-Agent") != 0 && g_ascii_strcasecmp(name, "Accept") != 0) {
        text.append(name).append("=").append(value).append("; ");
      }
    }
  }
  return text;
}

// Ends the output line. Callers that have more to tell print their part first without a newline,
// so nothing else may be printed in between.
void log_request(const char* what, WebKitURIRequest* request) {
  const char* method = webkit_uri_request_get_http_method(request);
  std::printf("UI %s %s %s [%s]\n", what, method != nullptr ? method : "-",
              webkit_uri_request_get_uri(request), headers_of(request).c_str());
  // Output to a pipe or file is block-buffered, so flushing makes each line appear when its event
  // happens.
  std::fflush(stdout);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // Responses come with a different decision class, so they must be split off before the
  // navigation cast below. FALSE leaves the decision to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    std::printf("UI response main=%d ",
                webkit_response_policy_decision_is_main_frame_main_resource(response));
    log_request("response-request", webkit_response_policy_decision_get_request(response));
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* name = webkit_navigation_action_get_frame_name(action);
  std::printf("UI %s type=%d gesture=%d redirect=%d target=%s ",
              type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ? "navigation" : "new-window",
              webkit_navigation_action_get_navigation_type(action),
              webkit_navigation_action_is_user_gesture(action),
              webkit_navigation_action_is_redirect(action), name != nullptr ? name : "");
  log_request("action", webkit_navigation_action_get_request(action));
  // Accepts the navigation or new window explicitly, and TRUE then tells WebKit that the decision
  // has been made.
  webkit_policy_decision_use(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* web_view, WebKitLoadEvent event, gpointer) {
  // The event is printed as its number: 0 started, 1 redirected, 2 committed, 3 finished.
  std::printf("UI load %d %s\n", event, webkit_web_view_get_uri(web_view));
  std::fflush(stdout);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::printf("UI failed %s %s\n", uri, error->message);
  std::fflush(stdout);
  // FALSE keeps WebKit's default handling, which shows its error page.
  return FALSE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The class name of the request object tells which kind of permission is being asked for.
  std::printf("UI permission %s\n", G_OBJECT_TYPE_NAME(request));
  std::fflush(stdout);
  // Granted at once, because the program has no prompt and an unanswered request would hold up the
  // page's script.
  webkit_permission_request_allow(request);
  return TRUE;
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  log_request("download", webkit_download_get_request(download));
  // Only the request is of interest, so the transfer is dropped as soon as it is logged.
  webkit_download_cancel(download);
}

gboolean run_step(gpointer) {
  // The end is checked one tick after the last step, which gives that step a full interval to
  // produce its events. With two steps and 2500 ms they run at about 2.5 and 5 seconds, and the
  // program exits at about 7.5.
  if (step_at >= step_count) {
    std::exit(0);
  }
  const std::string step = steps[step_at++];
  std::printf("UI step %s\n", step.c_str());
  std::fflush(stdout);
  if (step == "reload") {
    webkit_web_view_reload(view);
  } else if (step == "back") {
    webkit_web_view_go_back(view);
  } else if (step.starts_with("load:")) {
    // Skips the five characters of "load:". A step matching none of the branches does nothing,
    // which makes it a pause of one interval.
    webkit_web_view_load_uri(view, step.c_str() + 5);
  }
  return G_SOURCE_CONTINUE;
}

void on_activate(GtkApplication* app, gpointer) {
  GtkWidget* window = gtk_application_window_new(app);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Without the page cache, going back loads the document again rather than restoring a kept one,
  // so its requests show up in the log.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Brings console messages to stdout, among them the microphone-permission lines that the
  // extension's script logs.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  // Downloads are announced by the network session, not by the view. All handlers are connected
  // before the first load so that none of its events are missed.
  g_signal_connect(webkit_web_view_get_network_session(view), "download-started",
                   G_CALLBACK(on_download_started), nullptr);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_uri(view, g_getenv("FACTS_URL"));
  const char* step_ms = g_getenv("FACTS_STEP_MS");
  // The first step runs one interval after the load was started, whether or not the load has
  // finished.
  g_timeout_add(step_ms != nullptr ? std::atoi(step_ms) : 2500, run_step, nullptr);
}

}  // namespace

// facts-view STEP...: loads $FACTS_URL with the extension of $FACTS_EXTENSIONS, then runs one
// step ("reload", "back", "load:URL", anything else waits) every $FACTS_STEP_MS and ends.
int main(int argc, char** argv) {
  steps = argv + 1;
  step_count = argc - 1;
  // Has to be set before a web process starts, and so before activation creates the view.
  webkit_web_context_set_web_process_extensions_directory(webkit_web_context_get_default(),
                                                          g_getenv("FACTS_EXTENSIONS"));
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  // Passes on the program name alone; GApplication would otherwise take the steps for its own
  // options or files to open.
  char* program[] = {argv[0], nullptr};
  return g_application_run(G_APPLICATION(app), 1, program);
}
