/*
 * Keeps the running application's windows, hooks, state, handler and backend behind one mutex, and
 * links handles with the platform in both directions. Calls from handles copy the backend pointer
 * under the lock and use it after the lock is released. Events come up from the backend's loop,
 * which run() enters with this object as receiver; they likewise copy hooks, listeners or the
 * callback first and call them unlocked, so that code may call back in here. After teardown() the
 * backend pointer is empty, and calls that need it answer that the application has ended.
 */
#include "shell/app_core.hpp"

#include <cstdio>
#include <utility>

#include "shell/command_bridge.hpp"
#include "shell/link_interception.hpp"

namespace pemvira::shell {
namespace {

ShellError ended() {
  return ShellError{"the application has ended"};
}
ShellError window_gone(WindowId id) {
  return ShellError{"window " + std::to_string(id) + " does not exist (closed?)"};
}

}  // namespace

// config_ and facilities_ are filled here and afterwards only read, which is why other methods use
// them without the mutex. An empty command handler becomes a null pointer, so testing the pointer
// is enough.
AppCore::AppCore(Parts parts)
    : config_(std::move(parts.config)),
      facilities_(parts.facilities),
      backend_(std::move(parts.backend)),
      state_(std::move(parts.state)),
      handler_(parts.handler ? std::make_shared<const CommandHandler>(std::move(parts.handler))
                             : nullptr),
      setup_(std::move(parts.setup)) {}

// Does nothing more if teardown() already ran, because its swaps left the members empty.
AppCore::~AppCore() {
  teardown();
}

// The mutex covers the look-up, not the use of the object found; teardown() clears the container
// the pointer came from.
void* AppCore::state(std::type_index type) const {
  std::lock_guard lock(mutex_);
  return state_.find(type);
}

std::shared_ptr<const CommandHandler> AppCore::command_handler() const {
  std::lock_guard lock(mutex_);
  return handler_;
}

// The returned copy keeps the backend alive through a caller's call even if teardown() empties
// backend_ meanwhile.
std::shared_ptr<Backend> AppCore::backend() const {
  std::lock_guard lock(mutex_);
  return backend_;
}

std::shared_ptr<const WindowHooks> AppCore::hooks_of(WindowId id) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.hooks;
}

std::expected<Window, ShellError> AppCore::create_window(WindowSpec spec, WindowHooks hooks) {
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  if (find_window(spec.label)) {
    return std::unexpected(ShellError{"a window labelled \"" + spec.label + "\" already exists"});
  }
  // Needs both the registered opener and its option. The script goes after those the spec already
  // carries.
  if (facilities_.opener && facilities_.opener_options.intercept_link_clicks) {
    spec.user_scripts.emplace_back(link_interception_script());
  }
  // Replaces whatever origin the caller's spec held.
  spec.media_capture_origin = config_.production_origin;
  auto id = platform->create_window(spec);
  if (!id) {
    return std::unexpected(ShellError{id.error()});
  }
  {
    std::lock_guard lock(mutex_);
    windows_[*id] = WindowEntry{spec.label, std::make_shared<const WindowHooks>(std::move(hooks))};
  }
  return Window(shared_from_this(), *id, spec.label);
}

// The map is keyed by id, so a label is found by walking the entries; create_window() relies on
// this to refuse a label already in use.
std::optional<Window> AppCore::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& [id, entry] : windows_) {
    if (entry.label == label) {
      return Window(shared_from_this(), id, entry.label);
    }
  }
  return std::nullopt;
}

std::optional<std::string> AppCore::window_label(WindowId id) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(id);
  if (it == windows_.end()) {
    return std::nullopt;
  }
  return it->second.label;
}

// The backend is checked before the window: teardown() empties both, and the caller should then
// hear that the application ended, not that one window is missing. focus() and inner_size() keep
// the same order.
std::expected<void, ShellError> AppCore::navigate(WindowId id, const web::Url& url) {
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  if (!window_label(id)) {
    return std::unexpected(window_gone(id));
  }
  auto done = platform->navigate(id, url.href());
  if (!done) {
    return std::unexpected(ShellError{done.error()});
  }
  return {};
}

std::expected<void, ShellError> AppCore::focus(WindowId id) {
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  if (!window_label(id)) {
    return std::unexpected(window_gone(id));
  }
  auto done = platform->focus(id);
  if (!done) {
    return std::unexpected(ShellError{done.error()});
  }
  return {};
}

std::expected<Size, ShellError> AppCore::inner_size(WindowId id) {
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  if (!window_label(id)) {
    return std::unexpected(window_gone(id));
  }
  auto size = platform->inner_size(id);
  if (!size) {
    return std::unexpected(ShellError{size.error()});
  }
  return *size;
}

// Success means that the event loop took the task, not that it has run; whatever the task returns
// or fails at must be handled inside it.
std::expected<void, ShellError> AppCore::run_on_main_thread(std::function<void()> task) {
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  if (!platform->dispatch(std::move(task))) {
    return std::unexpected(ShellError{"the event loop does not take tasks (it has ended?)"});
  }
  return {};
}

std::expected<void, ShellError> AppCore::keep_awake(std::optional<std::string> reason) {
  // A queued task with a strong pointer would prolong the core's life until the loop dropped it.
  // With a weak one, a task that runs after the core is gone does nothing.
  std::weak_ptr<AppCore> weak = weak_from_this();
  return run_on_main_thread([weak, reason = std::move(reason)] {
    if (auto core = weak.lock()) {
      if (auto platform = core->backend()) {
        platform->keep_awake(reason);
      }
    }
  });
}

std::expected<void, ShellError> AppCore::open_with_default_handler(std::string_view url) {
  if (!facilities_.opener) {
    return std::unexpected(ShellError{"the opener is not registered"});
  }
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  auto done = platform->open_with_default_handler(std::string(url));
  if (!done) {
    return std::unexpected(ShellError{done.error()});
  }
  return {};
}

void AppCore::add_url_scheme_listener(UrlSchemeListener listener) {
  std::lock_guard lock(mutex_);
  url_listeners_.push_back(std::make_shared<const UrlSchemeListener>(std::move(listener)));
}

namespace {

// URLs that do not parse are left out: the system hands over whatever was opened.
std::vector<web::Url> parse_all(const std::vector<std::string>& texts) {
  std::vector<web::Url> urls;
  urls.reserve(texts.size());
  for (const auto& text : texts) {
    if (auto url = web::Url::parse(text)) {
      urls.push_back(std::move(*url));
    }
  }
  return urls;
}

}  // namespace

// Three answers besides a value with URLs must be told apart: an error, std::nullopt when the
// backend has none, and an empty list when it had texts but none parsed.
std::expected<std::optional<std::vector<web::Url>>, ShellError> AppCore::current_url_scheme_urls() {
  if (!facilities_.url_scheme) {
    return std::unexpected(ShellError{"the URL-scheme handler is not registered"});
  }
  auto platform = backend();
  if (!platform) {
    return std::unexpected(ended());
  }
  auto current = platform->current_url_scheme_urls();
  if (!current) {
    return std::unexpected(ShellError{current.error()});
  }
  if (!current->has_value()) {
    return std::nullopt;
  }
  return parse_all(**current);
}

int AppCore::run(RunEventCallback callback) {
  auto platform = backend();
  if (!platform) {
    return 1;
  }
  {
    std::lock_guard lock(mutex_);
    // Stored before the loop starts, so that the ready event already finds it.
    run_callback_ =
        callback ? std::make_shared<const RunEventCallback>(std::move(callback)) : nullptr;
  }
  const int status = platform->run(*this);
  // Emitted after the backend's loop has returned but before the status is handed back, so the
  // callback can still look up managed state unless teardown() has run.
  emit(RunEvent::loop_ended);
  return status;
}

void AppCore::emit(RunEvent event) {
  std::shared_ptr<const RunEventCallback> callback;
  {
    std::lock_guard lock(mutex_);
    callback = run_callback_;
  }
  if (callback) {
    (*callback)(AppHandle(shared_from_this()), event);
  }
}

// Everything is swapped out under the lock and destroyed after it is released, since destructors
// of hooks and state may run code that comes back to this object.
void AppCore::teardown() {
  std::map<WindowId, WindowEntry> windows;
  std::vector<std::shared_ptr<const UrlSchemeListener>> listeners;
  std::shared_ptr<const RunEventCallback> callback;
  std::shared_ptr<const CommandHandler> handler;
  SetupHook setup;
  ManagedState state;
  std::shared_ptr<Backend> platform;
  {
    std::lock_guard lock(mutex_);
    windows.swap(windows_);
    listeners.swap(url_listeners_);
    callback.swap(run_callback_);
    handler.swap(handler_);
    setup.swap(setup_);
    state.swap(state_);
    platform.swap(backend_);
  }
  // Hooks and handlers may hold handles and state; they go first, the backend last.
  windows.clear();
  listeners.clear();
  callback.reset();
  handler.reset();
  setup = nullptr;
  state.clear();
  platform.reset();
}

void AppCore::on_ready() {
  SetupHook setup;
  {
    std::lock_guard lock(mutex_);
    // Taking the hook out makes it run at most once. It runs unlocked because it creates windows
    // and adds listeners, which lock mutex_ themselves.
    setup.swap(setup_);
  }
  if (setup) {
    auto done = setup(AppHandle(shared_from_this()));
    if (!done) {
      std::fprintf(stderr, "Failed to setup app: %s\n", done.error().message.c_str());
      std::fflush(stderr);
      if (auto platform = backend()) {
        // A failed set-up asks the loop to end with status 101, the status run_startup() uses for
        // a failed build, and the ready event is not emitted.
        platform->quit(101);
      }
      return;
    }
  }
  emit(RunEvent::ready);
}

// A URL that does not parse is refused before any hook sees it, while a window without a
// navigation hook lets every parsed URL proceed. The decision's effect is returned, not run.
NavigationDecision AppCore::on_navigation(WindowId window, std::string_view url) {
  auto parsed = web::Url::parse(url);
  if (!parsed) {
    return NavigationDecision{.proceeds = false};
  }
  auto hooks = hooks_of(window);
  if (!hooks || !hooks->on_navigation) {
    return NavigationDecision{};
  }
  return hooks->on_navigation(*parsed);
}

void AppCore::on_page_load(WindowId window, LoadEvent event, std::string_view url) {
  auto hooks = hooks_of(window);
  if (hooks && hooks->on_page_load) {
    hooks->on_page_load(event, url);
  }
}

void AppCore::on_script_message(const ScriptMessage& message, Reply reply) {
  answer_page_call(*this, message, reply);
}

// Of three texts with one unparsable, each listener gets the same two URLs; if none parses, no
// listener is called.
void AppCore::on_url_scheme_urls(const std::vector<std::string>& texts) {
  if (!facilities_.url_scheme) {
    return;
  }
  auto urls = parse_all(texts);
  if (urls.empty()) {
    return;
  }
  std::vector<std::shared_ptr<const UrlSchemeListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    // Works on a copy, so a listener added during this delivery first hears the next one.
    listeners = url_listeners_;
  }
  for (const auto& listener : listeners) {
    (*listener)(urls);
  }
}

// A second report for the same window finds no entry and emits nothing.
void AppCore::on_window_closed(WindowId window) {
  std::optional<WindowEntry> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) {
      return;
    }
    gone = std::move(it->second);
    windows_.erase(it);
  }
  // The hooks are released outside the lock and before the event, so the callback finds the window
  // gone and its label free.
  gone.reset();
  emit(RunEvent::window_closed);
}

// The event does not say which window it was. The entry stays in windows_, so the window can still
// be found and navigated.
void AppCore::on_web_process_ended(WindowId window) {
  (void)window;
  emit(RunEvent::web_process_ended);
}

}  // namespace pemvira::shell
