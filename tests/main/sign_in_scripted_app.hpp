// The application wired for sign-in and navigation the way start-up wires it (PendingLogin, the
// opener, the URL-scheme handler routed to handle_callback, and optionally the main window whose
// navigation hook asks decide_navigation), running on the scripted platform. The test thread plays
// the main thread.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/app_flags.hpp"
#include "main/base_url.hpp"
#include "main/navigation_policy.hpp"
#include "main/pending_login.hpp"
#include "main/sign_in.hpp"
#include "shell/builder.hpp"
#include "shell/testing/scripted_platform.hpp"
#include "shell/window_builder.hpp"
#include "web/url.hpp"

namespace pemvira::app::testing {

class ScriptedApp {
 public:
  explicit ScriptedApp(bool with_main_window = true)
      : platform_(shell::testing::ScriptedPlatform::create()) {
    shell::Builder builder(platform_->backend());
    builder.register_opener({}).register_url_scheme_handler().manage<PendingLogin>();
    builder.setup(
        [with_main_window](const shell::AppHandle& app) -> std::expected<void, shell::ShellError> {
          app.url_scheme().on_open_url([app](const std::vector<web::Url>& urls) {
            for (const auto& url : urls) {
              handle_callback(app, url);
            }
          });
          if (!with_main_window) {
            return {};
          }
          auto window =
              shell::WindowBuilder(app, "main", app_base_url())
                  .on_navigation([app](const web::Url& url) { return decide_navigation(app, url); })
                  .build();
          if (!window) {
            return std::unexpected(window.error());
          }
          return {};
        });
    auto app = builder.build(shell::AppConfig{});
    if (!app) {
      ADD_FAILURE() << "the scripted application was not built: " << app.error().message;
      return;
    }
    app_.emplace(std::move(*app));
    EXPECT_EQ(app_->run_return({}), 0);
  }

  shell::AppHandle handle() const { return app_->handle(); }
  shell::testing::ScriptedPlatform& platform() { return *platform_; }
  PendingLogin& pending() { return *handle().try_state<PendingLogin>(); }

  // The web engine asks the main window whether it may go to `url`.
  bool request_navigation(std::string_view url) {
    auto main = platform_->window_id("main");
    EXPECT_TRUE(main.has_value()) << "no main window";
    return main && platform_->request_navigation(*main, url);
  }
  // The system delivers a URL of the application's URL scheme.
  void deliver(std::string url) { platform_->deliver_urls({std::move(url)}); }

  // Every URL the main web view was told to navigate to, failed attempts included.
  std::vector<std::string> main_navigations() const {
    std::vector<std::string> urls;
    const auto main = platform_->window_id("main");
    for (const auto& navigation : platform_->navigations()) {
      if (main && navigation.window == *main) {
        urls.push_back(navigation.url);
      }
    }
    return urls;
  }
  // Every URL handed to the system's default handler, failed launches included.
  std::vector<std::string> launches() const {
    std::vector<std::string> urls;
    for (const auto& launch : platform_->launches()) {
      urls.push_back(launch.url);
    }
    return urls;
  }

 private:
  std::shared_ptr<shell::testing::ScriptedPlatform> platform_;
  std::optional<shell::App> app_;
};

// The two process-wide flags start false in every test, whatever ran before in this process.
class FreshFlags : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

 private:
  static void reset() {
    PAGE_EVER_LOADED.store(false);
    BLANK_RECOVERY_USED.store(false);
  }
};

}  // namespace pemvira::app::testing
