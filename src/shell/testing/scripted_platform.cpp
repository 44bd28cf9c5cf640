/*
 * Stands in for the operating system with an in-memory record: the shell calls in through the
 * backend, and the test drives and reads the same record from the other side. One mutex guards the
 * state both sides share. The backend's run stores the shell's event receiver, and the test's
 * event methods reach the shell through it until the backend is destroyed. The shell often calls
 * straight back into the backend while it handles an event, and the mutex is not recursive, so
 * events, steps and tasks are run with the lock released.
 */
#include "shell/testing/scripted_platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace pemvira::shell::testing {
namespace {

// Ends the process instead of returning an error, so no code in between can swallow the misuse.
// The flush puts the message out before the abort.
[[noreturn]] void test_mistake(const char* what) {
  std::fprintf(stderr, "scripted platform: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// The shell's view of the platform: every call lands in the ScriptedPlatform's records.
class ScriptedBackend final : public shell::Backend {
 public:
  explicit ScriptedBackend(std::shared_ptr<ScriptedPlatform> platform)
      : platform_(std::move(platform)) {}
  // From here on the test's event methods have no receiver, and queued tasks are dropped without
  // being run.
  ~ScriptedBackend() override { platform_->detach(); }

  std::expected<WindowId, std::string> create_window(const WindowSpec& spec) override {
    std::lock_guard lock(platform_->mutex_);
    // Checked before an id is taken: a failed creation leaves no window in the record and uses up
    // no id, so the next success after window 1 is still window 2.
    if (platform_->create_error_) {
      return std::unexpected(*platform_->create_error_);
    }
    ScriptedWindow window{platform_->next_window_id_++, spec, spec.inner_size, true};
    platform_->windows_.push_back(window);
    return window.id;
  }

  std::expected<void, std::string> navigate(WindowId window, const std::string& url) override {
    std::lock_guard lock(platform_->mutex_);
    const bool known = find(window) != nullptr;
    const bool ok = known && !platform_->navigate_error_;
    // Recorded before the outcome is returned, so refused calls show up too, with `ok` false. An
    // unknown or closed window is reported ahead of a scripted error.
    platform_->navigations_.push_back({window, url, ok});
    if (!known) {
      return std::unexpected("no such window");
    }
    if (platform_->navigate_error_) {
      return std::unexpected(*platform_->navigate_error_);
    }
    return {};
  }

  std::expected<void, std::string> focus(WindowId window) override {
    std::lock_guard lock(platform_->mutex_);
    const bool known = find(window) != nullptr;
    const bool ok = known && !platform_->focus_error_;
    platform_->focus_calls_.push_back({window, ok});
    if (!known) {
      return std::unexpected("no such window");
    }
    if (platform_->focus_error_) {
      return std::unexpected(*platform_->focus_error_);
    }
    return {};
  }

  std::expected<Size, std::string> inner_size(WindowId window) override {
    std::lock_guard lock(platform_->mutex_);
    // Unlike navigate and focus, the scripted error comes first here, even for a window that does
    // not exist.
    if (platform_->inner_size_error_) {
      return std::unexpected(*platform_->inner_size_error_);
    }
    const auto* found = find(window);
    if (found == nullptr) {
      return std::unexpected("no such window");
    }
    return found->inner_size;
  }

  std::expected<void, std::string> open_with_default_handler(const std::string& url) override {
    std::lock_guard lock(platform_->mutex_);
    // A failed launch is kept as well; opened_urls filters it out later.
    platform_->launches_.push_back({url, !platform_->open_error_});
    if (platform_->open_error_) {
      return std::unexpected(*platform_->open_error_);
    }
    return {};
  }

  std::expected<std::optional<std::vector<std::string>>, std::string> current_url_scheme_urls()
      override {
    std::lock_guard lock(platform_->mutex_);
    if (platform_->url_query_error_) {
      return std::unexpected(*platform_->url_query_error_);
    }
    // Holds std::nullopt until the test delivers URLs for the first time.
    return platform_->current_urls_;
  }

  bool dispatch(std::function<void()> task) override {
    {
      std::lock_guard lock(platform_->mutex_);
      if (platform_->dispatch_fails_) {
        return false;
      }
      // Counted once accepted, in both modes; a refused task has already returned above and is not
      // counted.
      ++platform_->dispatched_;
      if (platform_->dispatch_mode_ == DispatchMode::queued) {
        platform_->tasks_.push_back(std::move(task));
        return true;
      }
    }
    // Runs on the calling thread after the lock is gone, since the task may call this backend
    // again and would deadlock on the mutex.
    task();
    return true;
  }

  int run(BackendEvents& events) override {
    {
      std::lock_guard lock(platform_->mutex_);
      // The pointer is borrowed and stays set after the loop returns, which lets a test raise
      // events on a finished loop. The receiver must therefore stay valid until this backend is
      // destroyed.
      platform_->events_ = &events;
      platform_->running_ = true;
    }
    events.on_ready();
    // Walks by index and reads the size again on each turn, because a step may append further
    // steps. A quit during on_ready means no step runs at all.
    for (std::size_t i = 0;; ++i) {
      std::function<void()> step;
      {
        std::lock_guard lock(platform_->mutex_);
        if (platform_->quit_status_ || i >= platform_->steps_.size()) {
          break;
        }
        // Copied, not referenced: a running step that adds another can make the vector reallocate
        // and move its elements.
        step = platform_->steps_[i];
      }
      step();
    }
    std::lock_guard lock(platform_->mutex_);
    platform_->running_ = false;
    // The hold ends with the loop, as the system's own does when the program goes.
    platform_->awake_reason_.reset();
    return platform_->quit_status_.value_or(0);
  }

  void quit(int status) override {
    std::lock_guard lock(platform_->mutex_);
    // The first status wins: quit(3) followed by quit(0) makes run return 3.
    if (!platform_->quit_status_) {
      platform_->quit_status_ = status;
    }
  }

  void keep_awake(const std::optional<std::string>& reason) override {
    std::lock_guard lock(platform_->mutex_);
    // The call list keeps each request, while the hold keeps its first reason until released.
    // Calls with "a", then "b", then std::nullopt give three entries, and the reason reads "a"
    // until the third call clears it.
    platform_->awake_calls_.push_back(reason);
    if (!reason) {
      platform_->awake_reason_.reset();
    } else if (!platform_->awake_reason_) {
      platform_->awake_reason_ = reason;
    }
  }

 private:
  // Needs the platform's lock.
  const ScriptedWindow* find(WindowId id) const {
    // Closed windows stay in the list but count as unknown here. The returned pointer is good only
    // while the lock is held, since creating a window may reallocate the list.
    for (const auto& window : platform_->windows_) {
      if (window.id == id && window.open) {
        return &window;
      }
    }
    return nullptr;
  }

  // Shared ownership, so the platform still exists when the destructor detaches from it, even if
  // the test let go first.
  std::shared_ptr<ScriptedPlatform> platform_;
};

// The platform has to be owned by a shared_ptr, because backend() calls shared_from_this, which
// throws otherwise.
std::shared_ptr<ScriptedPlatform> ScriptedPlatform::create() {
  return std::make_shared<ScriptedPlatform>();
}

std::unique_ptr<shell::Backend> ScriptedPlatform::backend() {
  {
    std::lock_guard lock(mutex_);
    // The flag is never cleared, so destroying the backend does not allow a second one.
    if (backend_handed_out_) {
      test_mistake("backend() called twice: one platform serves one application");
    }
    backend_handed_out_ = true;
  }
  return std::make_unique<ScriptedBackend>(shared_from_this());
}

// Forgets the receiver and empties the queue in one locked step, so pending_tasks reads zero
// afterwards.
void ScriptedPlatform::detach() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    events_ = nullptr;
    dropped.swap(tasks_);
  }
  // Tasks may hold handles of the application; they are released outside the lock.
}

// Releases the lock before returning, so the caller can raise the event without holding it. Use
// the reference at once; it must not be kept past the backend's life.
BackendEvents& ScriptedPlatform::events() const {
  std::lock_guard lock(mutex_);
  if (events_ == nullptr) {
    test_mistake(
        "an event needs the application's loop: call run_return first, and keep the App alive");
  }
  return *events_;
}

void ScriptedPlatform::while_running(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

bool ScriptedPlatform::loop_running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::optional<int> ScriptedPlatform::quit_status() const {
  std::lock_guard lock(mutex_);
  return quit_status_;
}

std::vector<ScriptedWindow> ScriptedPlatform::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::optional<WindowId> ScriptedPlatform::window_id(std::string_view label) const {
  // No lock is taken here, because window() takes it itself.
  auto found = window(label);
  if (!found) {
    return std::nullopt;
  }
  return found->id;
}

std::optional<ScriptedWindow> ScriptedPlatform::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  // Searched from the newest, as a label can be used again: with window 1 "main" closed and window
  // 2 "main" open, the answer is window 2. The result is a copy and does not follow later changes.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->open && it->spec.label == label) {
      return *it;
    }
  }
  return std::nullopt;
}

// Raises no event: the shell sees the new size the next time it asks. An unknown id changes
// nothing.
void ScriptedPlatform::set_inner_size(WindowId window, Size size) {
  std::lock_guard lock(mutex_);
  for (auto& entry : windows_) {
    if (entry.id == window) {
      entry.inner_size = size;
    }
  }
}

// Marks the window closed before telling the shell, so calls the shell makes for that id while
// handling the event already get "no such window".
void ScriptedPlatform::close_window(WindowId window) {
  {
    std::lock_guard lock(mutex_);
    for (auto& entry : windows_) {
      if (entry.id == window) {
        entry.open = false;
      }
    }
  }
  events().on_window_closed(window);
}

void ScriptedPlatform::end_web_process(WindowId window) {
  events().on_web_process_ended(window);
}

void ScriptedPlatform::report_load(WindowId window, LoadEvent event, std::string_view url) {
  events().on_page_load(window, event, url);
}

// Creates the router on first use, starting from the address in the window's spec. Entries are
// never removed, so the reference stays valid after the lock is released.
navigation::NavigationRouter& ScriptedPlatform::router(WindowId window) {
  std::lock_guard lock(mutex_);
  auto& router = routers_[window];
  if (!router) {
    std::string first;
    for (const auto& w : windows_) {
      if (w.id == window) {
        first = w.spec.url;
      }
    }
    // Built under the lock, while both callbacks take that same lock; the router may call them
    // only once this method has returned.
    router = std::make_unique<navigation::NavigationRouter>(
        first, [this, window](std::string_view url) { return events().on_navigation(window, url); },
        [this](const std::string& line) {
          std::lock_guard lock(mutex_);
          navigation_lines_.push_back(line);
        });
  }
  return *router;
}

bool ScriptedPlatform::request_navigation(WindowId window, std::string_view url) {
  return navigate_by(window, navigation::NavigationFacts{.url = std::string(url),
                                                         .starter = navigation::Starter::window});
}

bool ScriptedPlatform::navigate_by(WindowId window, const navigation::NavigationFacts& facts) {
  return router(window).route(facts);
}

bool ScriptedPlatform::navigate_before_starter(WindowId window, std::string_view url) {
  return router(window).proceeds_if_own(std::string(url));
}

navigation::NavigationRouter::HeldOutcome ScriptedPlatform::hold_request(
    WindowId window, const navigation::NavigationFacts& facts) {
  return router(window).held(facts);
}

std::optional<std::string> ScriptedPlatform::commit(WindowId window, std::string_view url,
                                                    bool trusted) {
  return router(window).committed(std::string(url), trusted);
}

std::vector<std::string> ScriptedPlatform::navigation_lines() const {
  std::lock_guard lock(mutex_);
  return navigation_lines_;
}

std::optional<ScriptedReply> ScriptedPlatform::call(WindowId window, std::string_view document_url,
                                                    std::string_view command,
                                                    std::string_view arguments_json,
                                                    std::string_view webview_label) {
  struct Answer {
    std::optional<ScriptedReply> reply;
    int count = 0;
  };
  // Shared with the reply callback, which the shell may keep and call after this method has
  // returned. Such a late reply is not seen by the caller, but it still counts, so a second one is
  // caught.
  auto answer = std::make_shared<Answer>();
  ScriptMessage message{window, std::string(webview_label), std::string(document_url),
                        std::string(command), std::string(arguments_json)};
  events().on_script_message(message, [answer](ReplyKind kind, std::string json) {
    if (++answer->count > 1) {
      test_mistake("the shell answered one call twice");
    }
    answer->reply = ScriptedReply{kind, std::move(json)};
  });
  return answer->reply;
}

void ScriptedPlatform::deliver_urls(std::vector<std::string> urls) {
  // Read directly instead of through events(), which would stop the process: delivering before the
  // loop runs is allowed and then only stores the URLs.
  BackendEvents* events = nullptr;
  {
    std::lock_guard lock(mutex_);
    current_urls_ = urls;
    events = events_;
  }
  if (events != nullptr) {
    events->on_url_scheme_urls(urls);
  }
}

void ScriptedPlatform::fail_url_scheme_query(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  url_query_error_ = std::move(error);
}

void ScriptedPlatform::fail_create_window(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  // Stays in force for each later call until replaced or cleared, not just for the next one; the
  // other fault setters work the same way.
  create_error_ = std::move(error);
}

void ScriptedPlatform::fail_navigate(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  navigate_error_ = std::move(error);
}

void ScriptedPlatform::fail_focus(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  focus_error_ = std::move(error);
}

void ScriptedPlatform::fail_open(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(error);
}

void ScriptedPlatform::fail_inner_size(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  inner_size_error_ = std::move(error);
}

void ScriptedPlatform::fail_dispatch(bool fail) {
  std::lock_guard lock(mutex_);
  dispatch_fails_ = fail;
}

void ScriptedPlatform::set_dispatch_mode(DispatchMode mode) {
  std::lock_guard lock(mutex_);
  // Tasks already queued stay queued after a switch to immediate, so a newly dispatched task can
  // run ahead of them.
  dispatch_mode_ = mode;
}

std::size_t ScriptedPlatform::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

std::size_t ScriptedPlatform::run_pending_tasks() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        return ran;
      }
      // Taken off the queue before it runs, with the lock released, so the task may dispatch more.
      // With A and B queued and A queuing C, the order is A, B, C and the result is 3. Tasks that
      // keep queuing others keep this loop going.
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t ScriptedPlatform::dispatched_tasks() const {
  std::lock_guard lock(mutex_);
  return dispatched_;
}

std::vector<ScriptedNavigation> ScriptedPlatform::navigations() const {
  std::lock_guard lock(mutex_);
  return navigations_;
}

std::vector<ScriptedFocus> ScriptedPlatform::focus_calls() const {
  std::lock_guard lock(mutex_);
  return focus_calls_;
}

std::vector<ScriptedLaunch> ScriptedPlatform::launches() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

std::vector<std::string> ScriptedPlatform::opened_urls() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> urls;
  // Keeps call order and repeats: a URL opened twice is listed twice.
  for (const auto& launch : launches_) {
    if (launch.succeeded) {
      urls.push_back(launch.url);
    }
  }
  return urls;
}

std::optional<std::string> ScriptedPlatform::awake_reason() const {
  std::lock_guard lock(mutex_);
  return awake_reason_;
}

std::vector<std::optional<std::string>> ScriptedPlatform::awake_calls() const {
  std::lock_guard lock(mutex_);
  return awake_calls_;
}

}  // namespace pemvira::shell::testing
