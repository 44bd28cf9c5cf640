// What the application sees of the window shell once it runs: managed state by type, windows by
// label, main-thread dispatch, the opener and the URL-scheme handler. Handles are cheap to copy
// and may be kept for the life of the process.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "web/url.hpp"

namespace pemvira::shell {

struct ShellError {
  std::string message;
};

class AppCore;  // the shell's shared state behind every handle (app_core.hpp)

// One window and its web view. Its operations must run on the main thread.
class Window {
 public:
  Window(std::shared_ptr<AppCore> core, std::uint64_t id, std::string label);
  const std::string& label() const { return label_; }
  std::expected<void, ShellError> navigate(const web::Url& url) const;
  // Makes the window the key window, brings it to the front and activates the application.
  std::expected<void, ShellError> set_focus() const;

 private:
  std::shared_ptr<AppCore> core_;
  std::uint64_t id_;
  std::string label_;
};

// Shows a URL with the system's default handler (the default browser for web addresses).
class Opener {
 public:
  explicit Opener(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::expected<void, ShellError> open_url(std::string_view url,
                                           std::optional<std::string_view> with_app = {}) const;

 private:
  std::shared_ptr<AppCore> core_;
};

// URLs of the application's URL scheme: a listener for every later delivery, and a query for the
// delivery that arrived before the listener existed (the URLs that launched the program).
class UrlSchemeHandler {
 public:
  explicit UrlSchemeHandler(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  void on_open_url(std::function<void(const std::vector<web::Url>&)> listener) const;
  // The most recent delivery, std::nullopt when there was none, or an error.
  std::expected<std::optional<std::vector<web::Url>>, ShellError> get_current() const;

 private:
  std::shared_ptr<AppCore> core_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // The managed state registered under T, or nullptr when none was.
  template <class T>
  T* try_state() const {
    return static_cast<T*>(state_by_type(std::type_index(typeid(T))));
  }
  std::optional<Window> get_window(std::string_view label) const;
  // Queues `task` on the main thread; fails when the event loop cannot take it.
  std::expected<void, ShellError> run_on_main_thread(std::function<void()> task) const;
  // While a reason is given, keeps the system from suspending on its idle timer (the screen may
  // still lock); std::nullopt ends the hold. Done on the main thread, in the order asked; the
  // hold also ends with the event loop. Fails when the event loop cannot take the request.
  std::expected<void, ShellError> keep_system_awake(std::optional<std::string> reason) const;
  Opener opener() const { return Opener(core_); }
  UrlSchemeHandler url_scheme() const { return UrlSchemeHandler(core_); }

  const std::shared_ptr<AppCore>& core() const { return core_; }

 private:
  void* state_by_type(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

}  // namespace pemvira::shell
