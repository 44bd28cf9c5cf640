#include "shell/gtk/gtk_backend.hpp"

#include <utility>

#include "shell/gtk/quit_signals.hpp"
#include "shell/gtk/website_data.hpp"

namespace pemvira::shell::gtk {
namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<Task*>(data);
}

std::string unknown_window(WindowId window) {
  return "no window with id " + std::to_string(window);
}

}  // namespace

GtkBackend::GtkBackend(int argc, char** argv, std::unique_ptr<GateHub> gates)
    : argc_(argc),
      argv_(argv),
      app_(GObjectRef<GtkApplication>::adopt(
          gtk_application_new(kApplicationId, G_APPLICATION_HANDLES_OPEN))),
      gates_(std::move(gates)) {
  g_signal_connect(app_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_.get(), "open", G_CALLBACK(on_open), this);
  g_signal_connect(app_.get(), "window-removed", G_CALLBACK(on_window_removed), this);
  // Before GTK's own shutdown handler, which takes down the session-manager link the hold needs.
  g_signal_connect(app_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
}

GtkBackend::~GtkBackend() {
  g_signal_handlers_disconnect_by_data(app_.get(), this);
  windows_.clear();
}

int GtkBackend::run(BackendEvents& events) {
  events_ = &events;
  if (quit_status_) {
    loop_ended_ = true;
    return *quit_status_;
  }
  // A second instance hands its URLs (or its activation) to the first over the session bus and
  // returns 0 here without ever becoming ready.
  const QuitOnSignals signals([this] { quit(0); });
  const int status = g_application_run(G_APPLICATION(app_.get()), argc_, argv_);
  loop_ended_ = true;

  return quit_status_.value_or(status);
}

void GtkBackend::on_shutdown(GApplication*, gpointer self) {
  // The hold goes with the loop (the session manager would also drop it once the program left the
  // bus). Uninhibiting after GTK's shutdown would reach a link that is gone.
  auto& backend = *static_cast<GtkBackend*>(self);
  backend.shut_down_ = true;
  backend.awake_.reset();
}

void GtkBackend::keep_awake(const std::optional<std::string>& reason) {
  if (!reason) {
    if (awake_) {
      awake_->release();
    }
    return;
  }
  if (loop_ended_ || shut_down_) {
    return;
  }
  if (!awake_) {
    awake_.emplace(app_.get());
  }
  awake_->hold(*reason);
}

void GtkBackend::quit(int status) {
  quit_status_ = status;
  g_application_quit(G_APPLICATION(app_.get()));
}

bool GtkBackend::dispatch(std::function<void()> task) {
  if (loop_ended_) {
    return false;
  }
  // Always queued, even on the main thread, so that the task never runs inside its caller.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), delete_task);
  return true;
}

void GtkBackend::on_activate(GApplication*, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  if (!backend.ready_) {
    backend.become_ready();
    return;
  }
  // Started again without an address: bring the application's window forward.
  if (!backend.windows_.empty()) {
    backend.windows_.rbegin()->second->focus();
  }
}

void GtkBackend::on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
  std::vector<std::string> urls;
  for (gint i = 0; i < count; ++i) {
    char* uri = g_file_get_uri(files[i]);
    urls.emplace_back(uri);
    g_free(uri);
  }
  static_cast<GtkBackend*>(self)->deliver_urls(std::move(urls));
}

void GtkBackend::deliver_urls(std::vector<std::string> urls) {
  current_urls_ = urls;
  if (!ready_) {
    // The URLs the program was launched with: the shell asks for them once it is set up.
    become_ready();
    return;
  }
  events_->on_url_scheme_urls(urls);
}

void GtkBackend::become_ready() {
  ready_ = true;
  // Only now: an instance that hands its URLs to the running one opens no website data.
  network_session_ = open_network_session(kApplicationId);
  // Keeps the application alive through set-up, before its first window exists.
  g_application_hold(G_APPLICATION(app_.get()));
  events_->on_ready();
  g_application_release(G_APPLICATION(app_.get()));
}

void GtkBackend::on_window_removed(GtkApplication*, GtkWindow* gtk_window, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  for (auto it = backend.windows_.begin(); it != backend.windows_.end(); ++it) {
    if (it->second->gtk_window() == gtk_window) {
      const WindowId id = it->first;
      backend.windows_.erase(it);
      if (backend.events_ != nullptr && !backend.loop_ended_) {
        backend.events_->on_window_closed(id);
      }
      return;
    }
  }
}

WebWindow* GtkBackend::find(WindowId window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::expected<WindowId, std::string> GtkBackend::create_window(const WindowSpec& spec) {
  if (events_ == nullptr || !ready_) {
    return std::unexpected("windows can only be created once the event loop runs");
  }
  const WindowId id = next_window_++;
  windows_.emplace(
      id, WebWindow::open(app_.get(), network_session_.get(), *gates_, id, spec, *events_));
  return id;
}

std::expected<void, std::string> GtkBackend::navigate(WindowId window, const std::string& url) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  target->navigate(url);
  return {};
}

std::expected<void, std::string> GtkBackend::focus(WindowId window) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  target->focus();
  return {};
}

std::expected<Size, std::string> GtkBackend::inner_size(WindowId window) {
  WebWindow* target = find(window);
  if (target == nullptr) {
    return std::unexpected(unknown_window(window));
  }
  return target->inner_size();
}

std::expected<void, std::string> GtkBackend::open_with_default_handler(const std::string& url) {
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context =
      display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                         : nullptr;
  GError* error = nullptr;
  const gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
  if (context != nullptr) {
    g_object_unref(context);
  }
  if (!launched) {
    std::string message = error != nullptr ? error->message : "no handler for " + url;
    g_clear_error(&error);
    return std::unexpected(std::move(message));
  }
  return {};
}

std::expected<std::optional<std::vector<std::string>>, std::string>
GtkBackend::current_url_scheme_urls() {
  return current_urls_;
}

}  // namespace pemvira::shell::gtk
