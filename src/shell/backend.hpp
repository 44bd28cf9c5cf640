// The platform under the window shell: one implementation per platform (GTK 4 + WebKitGTK,
// AppKit + WKWebView, the scripted one for tests). Deliberately narrow; everything that is not a
// platform call (permission checks, managed state, the hooks) lives in the shell above it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemvira::shell {

using WindowId = std::uint64_t;

enum class LoadEvent { started, finished };

struct Size {
  double width = 0;  // logical points
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct WindowSpec {
  std::string label;
  std::string url;  // first address the web view loads
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  // Scripts run at document start in the top frame only, after the backend's own bridge script.
  std::vector<std::string> user_scripts;
  // Documents of this origin get microphone and camera at once (media_capture.hpp); no other does.
  std::string media_capture_origin;
};

// What the navigation policy decided about one address: whether the window goes there, and what
// is done instead when it does not (the browser, the sign-in). Deciding does nothing: the window
// runs `effect` once, when it acts on the decision (a backend may ask before it knows whether the
// navigation is its own).
struct NavigationDecision {
  bool proceeds = true;
  // The effect hands the address to the system's default handler (the browser).
  bool opens_outside = false;
  std::function<void()> effect = nullptr;  // empty: nothing is done instead
};

// How a bridge call is answered in the page.
enum class ReplyKind {
  resolve,       // the command's value: `json` is JSON text, parsed by the page
  reject_value,  // the command's failure value: `json` is JSON text, parsed by the page
  reject_error,  // the shell refused the call: `json` is a plain message for a JS Error
};
using Reply = std::function<void(ReplyKind kind, std::string json)>;

// A call posted by the bridge script of a page.
struct ScriptMessage {
  WindowId window = 0;
  std::string webview_label;  // the web view's label; the window's label for the main web view
  // The URL of the committed top-level document that sent the call, as the engine reports it;
  // never a URL the page supplies. Empty when the sender cannot be tied to such a document (a
  // sub-frame, a provisional load): the shell then refuses the call.
  std::string document_url;
  std::string command;
  std::string arguments_json;  // the argument object as JSON text
};

// The shell's side. The backend calls these on the main thread.
class BackendEvents {
 public:
  virtual ~BackendEvents() = default;
  // The event loop is running and no window exists yet.
  virtual void on_ready() = 0;
  // The policy's decision about a top-level navigation of a window's main web view to `url`; an
  // address that does not parse never proceeds. Acts on nothing: the backend's navigation router
  // runs the effect once it acts.
  virtual NavigationDecision on_navigation(WindowId window, std::string_view url) = 0;
  // `finished` is reported only for a page that really loaded, never after a failed load or for
  // the engine's own error page.
  virtual void on_page_load(WindowId window, LoadEvent event, std::string_view url) = 0;
  // A bridge call; `reply` must be called exactly once, on the main thread (it may be called
  // before this returns).
  virtual void on_script_message(const ScriptMessage& message, Reply reply) = 0;
  // URLs of the application's URL scheme that arrived while the program runs, in order.
  virtual void on_url_scheme_urls(const std::vector<std::string>& urls) = 0;
  virtual void on_window_closed(WindowId window) = 0;
  // The web content process of a window's web view ended abnormally (it crashed or was killed);
  // the page that ran in it is gone, whatever it held.
  virtual void on_web_process_ended(WindowId window) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual std::expected<WindowId, std::string> create_window(const WindowSpec& spec) = 0;
  virtual std::expected<void, std::string> navigate(WindowId window, const std::string& url) = 0;
  // Key window, front, application activated.
  virtual std::expected<void, std::string> focus(WindowId window) = 0;
  virtual std::expected<Size, std::string> inner_size(WindowId window) = 0;
  // Launches the system's default handler for `url` (the default browser for web addresses).
  virtual std::expected<void, std::string> open_with_default_handler(const std::string& url) = 0;
  // The most recent URL-scheme delivery, including the URLs the program was launched with;
  // std::nullopt when there was none.
  virtual std::expected<std::optional<std::vector<std::string>>, std::string>
  current_url_scheme_urls() = 0;
  // May be called from any thread: queues `task` on the main thread. False when the event loop
  // cannot take it.
  virtual bool dispatch(std::function<void()> task) = 0;
  // Runs the event loop on the calling (main) thread until it ends; returns the exit status
  // (0 after the last window closed or an ordinary quit).
  virtual int run(BackendEvents& events) = 0;
  // Ends the event loop with `status` (used when set-up fails).
  virtual void quit(int status) = 0;
  // While a reason is given, keeps the system from suspending on its idle timer (the screen may
  // still lock); the reason is what the system shows for the hold. std::nullopt ends the hold.
  // One hold at most: a reason given while one is held changes nothing. The hold also ends with
  // the event loop. Main thread only.
  virtual void keep_awake(const std::optional<std::string>& reason) = 0;
};

}  // namespace pemvira::shell
