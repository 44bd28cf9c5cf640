/*
 * Forwards handle calls to the shared AppCore once the handle is known to hold one. A handle over
 * a null core answers with an error, or with std::nullopt or nullptr where the return type carries
 * no error. The check covers only that case: a handle shares ownership of its core, so after the
 * application has ended the pointer is still set and the core itself must answer.
 */
#include "shell/app_handle.hpp"

#include "shell/app_core.hpp"

namespace pemvira::shell {
namespace {

ShellError no_application() {
  return ShellError{"the handle belongs to no application"};
}

}  // namespace

Window::Window(std::shared_ptr<AppCore> core, std::uint64_t id, std::string label)
    : core_(std::move(core)), id_(id), label_(std::move(label)) {}

std::expected<void, ShellError> Window::navigate(const web::Url& url) const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  return core_->navigate(id_, url);
}

std::expected<void, ShellError> Window::set_focus() const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  return core_->focus(id_);
}

std::expected<void, ShellError> Opener::open_url(std::string_view url,
                                                 std::optional<std::string_view> with_app) const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  // Tests presence, not content: an empty string in `with_app` is refused too.
  if (with_app) {
    return std::unexpected(ShellError{"opening with a named application is not supported"});
  }
  return core_->open_with_default_handler(url);
}

void UrlSchemeHandler::on_open_url(
    std::function<void(const std::vector<web::Url>&)> listener) const {
  // With no result to report through, a missing core or an empty function is dropped silently;
  // calling an empty std::function later would throw.
  if (core_ && listener) {
    core_->add_url_scheme_listener(std::move(listener));
  }
}

std::expected<std::optional<std::vector<web::Url>>, ShellError> UrlSchemeHandler::get_current()
    const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  return core_->current_url_scheme_urls();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!core_) {
    return std::nullopt;
  }
  return core_->find_window(label);
}

std::expected<void, ShellError> AppHandle::run_on_main_thread(std::function<void()> task) const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  return core_->run_on_main_thread(std::move(task));
}

std::expected<void, ShellError> AppHandle::keep_system_awake(
    std::optional<std::string> reason) const {
  if (!core_) {
    return std::unexpected(no_application());
  }
  return core_->keep_awake(std::move(reason));
}

void* AppHandle::state_by_type(std::type_index type) const {
  // The key is typeid(T) both in Builder::manage and in try_state, so a value managed as a derived
  // class is not found under its base.
  return core_ ? core_->state(type) : nullptr;
}

}  // namespace pemvira::shell
