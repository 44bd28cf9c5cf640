// The shell's shared state behind every handle: the backend, the configuration, the managed state,
// the window registry and the URL-scheme listeners. It also receives the backend's events and
// turns them into hook calls and command answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/app_handle.hpp"
#include "shell/backend.hpp"
#include "shell/builder.hpp"
#include "shell/command.hpp"
#include "shell/managed_state.hpp"
#include "shell/window_builder.hpp"
#include "web/url.hpp"

namespace pemvira::shell {

using UrlSchemeListener = std::function<void(const std::vector<web::Url>&)>;

class AppCore : public BackendEvents, public std::enable_shared_from_this<AppCore> {
 public:
  struct Parts {
    std::unique_ptr<Backend> backend;
    AppConfig config;
    Facilities facilities;
    ManagedState state;
    CommandHandler handler;
    SetupHook setup;
  };
  explicit AppCore(Parts parts);
  ~AppCore() override;

  const AppConfig& config() const { return config_; }
  const Facilities& facilities() const { return facilities_; }
  void* state(std::type_index type) const;
  // The program's command handler; empty when none was installed or the application has ended.
  std::shared_ptr<const CommandHandler> command_handler() const;

  // Windows. The operations on a window fail once it is closed or the application has ended.
  std::expected<Window, ShellError> create_window(WindowSpec spec, WindowHooks hooks);
  std::optional<Window> find_window(std::string_view label);
  std::optional<std::string> window_label(WindowId id) const;
  std::expected<void, ShellError> navigate(WindowId id, const web::Url& url);
  std::expected<void, ShellError> focus(WindowId id);
  std::expected<Size, ShellError> inner_size(WindowId id);

  // Queues the hold (or its end) for the backend on the main thread.
  std::expected<void, ShellError> keep_awake(std::optional<std::string> reason);
  std::expected<void, ShellError> run_on_main_thread(std::function<void()> task);

  // Facilities.
  std::expected<void, ShellError> open_with_default_handler(std::string_view url);
  void add_url_scheme_listener(UrlSchemeListener listener);
  std::expected<std::optional<std::vector<web::Url>>, ShellError> current_url_scheme_urls();
  std::uint64_t next_event_listener_id() { return ++event_listener_ids_; }

  // The event loop; see App.
  int run(RunEventCallback callback);
  // Releases hooks, listeners, handlers and managed state, then the backend.
  void teardown();

  // BackendEvents
  void on_ready() override;
  NavigationDecision on_navigation(WindowId window, std::string_view url) override;
  void on_page_load(WindowId window, LoadEvent event, std::string_view url) override;
  void on_script_message(const ScriptMessage& message, Reply reply) override;
  void on_url_scheme_urls(const std::vector<std::string>& urls) override;
  void on_window_closed(WindowId window) override;
  void on_web_process_ended(WindowId window) override;

 private:
  struct WindowEntry {
    std::string label;
    std::shared_ptr<const WindowHooks> hooks;
  };

  std::shared_ptr<Backend> backend() const;
  std::shared_ptr<const WindowHooks> hooks_of(WindowId id) const;
  void emit(RunEvent event);

  const AppConfig config_;
  const Facilities facilities_;

  mutable std::mutex mutex_;  // the registry lock; guards everything below
  std::shared_ptr<Backend> backend_;
  ManagedState state_;
  std::shared_ptr<const CommandHandler> handler_;
  SetupHook setup_;
  std::map<WindowId, WindowEntry> windows_;
  std::vector<std::shared_ptr<const UrlSchemeListener>> url_listeners_;
  std::shared_ptr<const RunEventCallback> run_callback_;

  std::atomic<std::uint64_t> event_listener_ids_{0};
};

}  // namespace pemvira::shell
