// A scripted, in-memory platform under the window shell, for tests. The test plays the user, the
// web engine and the operating system: it runs the event loop, reports page loads, asks for
// navigations, makes command calls from pages, delivers URL-scheme URLs and makes any platform
// call fail; afterwards it reads back everything the application asked the platform to do.
//
//   auto platform = ScriptedPlatform::create();
//   shell::Builder builder(platform->backend());
//   ... register, build ...
//   platform->while_running([&] {
//     auto main = platform->window_id("main");
//     platform->report_load(*main, shell::LoadEvent::finished, "https://app.example/");
//   });
//   app.run_return({});  // on_ready (set-up hook), then each step in order, then returns
//
// The thread that calls the test methods plays the main thread: every event reaches the shell
// synchronously on it. Events need a running or finished loop (Backend::run called) and a live
// backend; calling one earlier is a mistake in the test and stops the process with a message.
// The platform outlives the application (the test holds it), so its records stay readable after
// the application is gone.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/backend.hpp"
#include "shell/local_pages.hpp"
#include "shell/navigation/navigation_router.hpp"

namespace pemvira::shell::testing {

class ScriptedBackend;

// A page address that the shell treats as a page of the application itself.
inline std::string local_page_url(std::string_view path = "/index.html") {
  return std::string(LOCAL_PAGE_ORIGIN) + std::string(path);
}

struct ScriptedWindow {
  WindowId id = 0;
  WindowSpec spec;  // as the shell asked for it, page scripts included
  Size inner_size;  // starts at spec.inner_size
  bool open = true;
};

struct ScriptedReply {
  ReplyKind kind = ReplyKind::reject_error;
  std::string json;
  friend bool operator==(const ScriptedReply&, const ScriptedReply&) = default;
};

// A call the application made to the platform, and whether the platform let it succeed.
struct ScriptedNavigation {
  WindowId window = 0;
  std::string url;
  bool succeeded = false;
  friend bool operator==(const ScriptedNavigation&, const ScriptedNavigation&) = default;
};
struct ScriptedLaunch {
  std::string url;
  bool succeeded = false;
  friend bool operator==(const ScriptedLaunch&, const ScriptedLaunch&) = default;
};
struct ScriptedFocus {
  WindowId window = 0;
  bool succeeded = false;
  friend bool operator==(const ScriptedFocus&, const ScriptedFocus&) = default;
};

enum class DispatchMode {
  immediate,  // a dispatched task runs at once, inside Backend::dispatch
  queued,     // it waits until the test calls run_pending_tasks
};

class ScriptedPlatform : public std::enable_shared_from_this<ScriptedPlatform> {
 public:
  static std::shared_ptr<ScriptedPlatform> create();

  // The backend to hand to the shell. One per platform.
  std::unique_ptr<shell::Backend> backend();

  // --- The event loop ---
  // Backend::run reports the loop ready (the shell runs its set-up hook), then runs these steps in
  // the order added (a step may add more), stopping early once the application quit; it returns
  // the status given to quit, else 0.
  void while_running(std::function<void()> step);
  bool loop_running() const;
  std::optional<int> quit_status() const;

  // --- Windows and their web views ---
  std::vector<ScriptedWindow> windows() const;  // every window created, in order
  // The most recent open window with `label`.
  std::optional<WindowId> window_id(std::string_view label) const;
  std::optional<ScriptedWindow> window(std::string_view label) const;
  void set_inner_size(WindowId window, Size size);
  // The user closes the window.
  void close_window(WindowId window);

  // The web content process of the window's web view crashes.
  void end_web_process(WindowId window);
  // The web engine reports a page load.
  void report_load(WindowId window, LoadEvent event, std::string_view url);
  // --- Navigations, through the window's router (navigation/navigation_router.hpp) ---
  // The web engine asks whether a top-level navigation that the window itself started may go
  // ahead: the answer, after the policy's effect ran.
  bool request_navigation(WindowId window, std::string_view url);
  // The engine reports a navigation with these facts: the window's answer.
  bool navigate_by(WindowId window, const navigation::NavigationFacts& facts);
  // The engine asks about a navigation before it tells whose it is (WebKitGTK's, before the
  // gate sees its request): whether it proceeds should it be the window's own.
  bool navigate_before_starter(WindowId window, std::string_view url);
  // The gate held back the window's main-frame request that had these facts.
  navigation::NavigationRouter::HeldOutcome hold_request(WindowId window,
                                                         const navigation::NavigationFacts& facts);
  // A main-frame document committed; the address the window loads instead, if any.
  std::optional<std::string> commit(WindowId window, std::string_view url, bool trusted);
  // The lines the windows wrote about navigations, in order.
  std::vector<std::string> navigation_lines() const;
  // Page script calls `command` from the committed document at `document_url` ("" for a caller
  // the engine cannot tie to one). The reply, or std::nullopt when the shell did not answer before
  // returning.
  std::optional<ScriptedReply> call(WindowId window, std::string_view document_url,
                                    std::string_view command,
                                    std::string_view arguments_json = "{}",
                                    std::string_view webview_label = {});

  // --- The URL scheme ---
  // The system hands URLs to the application. Before the loop runs this is the delivery the
  // program was launched with; afterwards the shell is told as well. Either way it becomes the
  // answer to the URL-scheme query.
  void deliver_urls(std::vector<std::string> urls);
  // Makes the URL-scheme query answer `error` (std::nullopt: answer normally again).
  void fail_url_scheme_query(std::optional<std::string> error);

  // --- Faults: each makes the platform call answer `error` (std::nullopt: succeed again) ---
  void fail_create_window(std::optional<std::string> error);
  void fail_navigate(std::optional<std::string> error);
  void fail_focus(std::optional<std::string> error);
  void fail_open(std::optional<std::string> error);
  void fail_inner_size(std::optional<std::string> error);
  // Makes Backend::dispatch refuse tasks.
  void fail_dispatch(bool fail);

  // --- Main-thread dispatch ---
  void set_dispatch_mode(DispatchMode mode);
  std::size_t pending_tasks() const;
  // Runs queued tasks in order, including those they queue, until none is left; the number run.
  std::size_t run_pending_tasks();
  std::size_t dispatched_tasks() const;  // accepted by Backend::dispatch, run or not

  // --- What the application did ---
  std::vector<ScriptedNavigation> navigations() const;  // Backend::navigate calls
  std::vector<ScriptedFocus> focus_calls() const;
  std::vector<ScriptedLaunch> launches() const;  // default-handler launches (the opener)
  std::vector<std::string> opened_urls() const;  // the launches that succeeded
  // The reason of the hold that keeps the system awake now, std::nullopt when none is held; and
  // every Backend::keep_awake call, in order.
  std::optional<std::string> awake_reason() const;
  std::vector<std::optional<std::string>> awake_calls() const;

  ScriptedPlatform() = default;  // use create()

 private:
  friend class ScriptedBackend;
  shell::BackendEvents& events() const;
  void detach();
  navigation::NavigationRouter& router(WindowId window);

  mutable std::mutex mutex_;  // guards everything below
  shell::BackendEvents* events_ = nullptr;
  bool backend_handed_out_ = false;
  bool running_ = false;
  std::optional<int> quit_status_;
  std::vector<std::function<void()>> steps_;

  std::vector<ScriptedWindow> windows_;
  WindowId next_window_id_ = 1;
  // Made on a window's first navigation; used outside the lock (the policy may call back).
  std::map<WindowId, std::unique_ptr<navigation::NavigationRouter>> routers_;
  std::vector<std::string> navigation_lines_;

  std::optional<std::vector<std::string>> current_urls_;
  std::optional<std::string> url_query_error_;
  std::optional<std::string> create_error_;
  std::optional<std::string> navigate_error_;
  std::optional<std::string> focus_error_;
  std::optional<std::string> open_error_;
  std::optional<std::string> inner_size_error_;
  bool dispatch_fails_ = false;

  DispatchMode dispatch_mode_ = DispatchMode::immediate;
  std::deque<std::function<void()>> tasks_;
  std::size_t dispatched_ = 0;

  std::vector<ScriptedNavigation> navigations_;
  std::vector<ScriptedFocus> focus_calls_;
  std::vector<ScriptedLaunch> launches_;
  std::optional<std::string> awake_reason_;
  std::vector<std::optional<std::string>> awake_calls_;
};

}  // namespace pemvira::shell::testing
