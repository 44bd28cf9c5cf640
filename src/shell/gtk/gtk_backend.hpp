// The window shell's backend on Linux: a single-instance GtkApplication ("jp.pemvira.desktop") with
// one WebWindow per window, all on the application's own network session (website_data.hpp),
// GIO's default handler as the opener, and the GLib main context for the run loop and main-thread
// dispatch.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "shell/backend.hpp"
#include "shell/gtk/awake_hold.hpp"
#include "shell/gtk/gobject_ref.hpp"
#include "shell/gtk/navigation_gate.hpp"
#include "shell/gtk/web_window.hpp"

namespace pemvira::shell::gtk {

inline constexpr const char* kApplicationId = "jp.pemvira.desktop";

class GtkBackend final : public Backend {
 public:
  // Expects GTK to be initialised already; `gates` holds what every web process starts with.
  GtkBackend(int argc, char** argv, std::unique_ptr<GateHub> gates);
  ~GtkBackend() override;

  std::expected<WindowId, std::string> create_window(const WindowSpec& spec) override;
  std::expected<void, std::string> navigate(WindowId window, const std::string& url) override;
  std::expected<void, std::string> focus(WindowId window) override;
  std::expected<Size, std::string> inner_size(WindowId window) override;
  std::expected<void, std::string> open_with_default_handler(const std::string& url) override;
  std::expected<std::optional<std::vector<std::string>>, std::string> current_url_scheme_urls()
      override;
  bool dispatch(std::function<void()> task) override;
  int run(BackendEvents& events) override;
  void quit(int status) override;
  void keep_awake(const std::optional<std::string>& reason) override;

 private:
  // The first activation or open of the primary instance: the loop runs and no window exists.
  void become_ready();
  void deliver_urls(std::vector<std::string> urls);
  WebWindow* find(WindowId window);

  static void on_activate(GApplication* app, gpointer self);
  static void on_open(GApplication* app, GFile** files, gint count, const gchar* hint,
                      gpointer self);
  static void on_window_removed(GtkApplication* app, GtkWindow* window, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);

  int argc_;
  char** argv_;
  GObjectRef<GtkApplication> app_;
  BackendEvents* events_ = nullptr;
  bool ready_ = false;
  std::optional<std::vector<std::string>> current_urls_;
  // Opened by the instance that shows the windows, before the first one.
  GObjectRef<WebKitNetworkSession> network_session_;
  std::unique_ptr<GateHub> gates_;  // outlives the windows' gates
  std::map<WindowId, std::shared_ptr<WebWindow>> windows_;
  WindowId next_window_ = 1;
  std::optional<int> quit_status_;
  std::atomic<bool> loop_ended_{false};
  std::optional<AwakeHold> awake_;  // from the first hold on
  bool shut_down_ = false;          // GTK's shutdown began: no hold any more
};

}  // namespace pemvira::shell::gtk
