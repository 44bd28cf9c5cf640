// Assembling and running the application: the builder takes the facilities, the managed state,
// the command handler and the set-up hook; `build` joins them with the configuration; the App runs
// the event loop on the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <typeindex>
#include <utility>

#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/backend.hpp"
#include "shell/command.hpp"
#include "shell/managed_state.hpp"

namespace pemvira::shell {

struct OpenerOptions {
  // Adds a script to every page that sends link clicks meant for a new window (target "_blank",
  // or Control / Shift held) to the default browser through the opener's open-URL command.
  bool intercept_link_clicks = false;
};

// Runs once on the main thread when the event loop is ready, before any window exists. An error
// stops the application with status 101.
using SetupHook = std::function<std::expected<void, ShellError>(const AppHandle&)>;

enum class RunEvent {
  ready,          // after the set-up hook succeeded
  window_closed,  // a window is gone
  loop_ended,     // the event loop has returned
  // A window's web content process ended abnormally; the shell brings the page back by itself.
  web_process_ended,
};
using RunEventCallback = std::function<void(const AppHandle&, RunEvent)>;

// The set of facilities the application was built with.
struct Facilities {
  bool opener = false;
  OpenerOptions opener_options;
  bool url_scheme = false;
};

class App;

class Builder {
 public:
  // `backend` is the platform under the shell; may be nullptr, which makes `build` fail.
  explicit Builder(std::unique_ptr<Backend> backend);
  Builder(Builder&&) = default;
  // Managed state cannot be assigned over (its values would outlive their order), so neither can
  // a builder.
  Builder& operator=(Builder&&) = delete;

  // The opener: `AppHandle::opener()` and the page commands "opener|...".
  Builder& register_opener(OpenerOptions options);
  // The URL-scheme handler: deliveries of the configuration's URL schemes, the listener and the
  // query of `AppHandle::url_scheme()`, and the page command "url_scheme|get_current".
  Builder& register_url_scheme_handler();

  // Registers one value of type T, made from `args`, for the life of the application. Registering
  // a type twice is a programming error and stops the process.
  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    state_.add(std::type_index(typeid(T)), std::make_shared<T>(std::forward<Args>(args)...));
    return *this;
  }

  // Called for every admitted page command that is not one of the shell's own.
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);

  // The application, or an error when it cannot be built (no backend). Leaves the builder empty.
  std::expected<App, ShellError> build(AppConfig config);

 private:
  std::unique_ptr<Backend> backend_;
  Facilities facilities_;
  ManagedState state_;
  CommandHandler handler_;
  SetupHook setup_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  App(App&&) = default;
  App& operator=(App&&) = delete;
  // Drops the windows, hooks and managed state, then the backend. Handles that outlive the App
  // answer errors from then on.
  ~App();

  AppHandle handle() const { return AppHandle(core_); }

  // Runs the event loop on the calling (main) thread and ends the process with its exit status
  // once it returns. Nothing is torn down on the way out: managed state lives as long as the
  // process.
  [[noreturn]] void run(RunEventCallback callback);
  // Runs the event loop and returns its exit status (101 when the set-up hook failed).
  int run_return(RunEventCallback callback);

 private:
  std::shared_ptr<AppCore> core_;
};

}  // namespace pemvira::shell
