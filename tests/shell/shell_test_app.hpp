// A small application on the scripted platform for the shell's tests: a permission table of its
// own (built-in commands for local pages of window "main"; program commands for local pages and
// for pages of https://app.example), a command handler with fixed answers that counts its calls.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/builder.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/glob.hpp"
#include "shell/permission_table.hpp"
#include "shell/testing/scripted_platform.hpp"
#include "shell/window_builder.hpp"
#include "web/url_pattern.hpp"

namespace pemvira::shell::test {

using testing::ScriptedPlatform;

inline constexpr char REMOTE_PAGE[] = "https://app.example/meetings?id=7#top";

inline ResolvedGrant grant(std::string window, std::optional<std::string> remote_pattern = {}) {
  ResolvedGrant g;
  g.windows.push_back(*Glob::parse(window));
  if (remote_pattern) {
    g.context = GrantContext::remote;
    g.pattern = *web::UrlPattern::parse(*remote_pattern);
    g.pattern_text = *remote_pattern;
  }
  return g;
}

inline AppConfig test_config() {
  PermissionTable::Parts parts;
  for (auto command : {APP_NAME_COMMAND, APP_VERSION_COMMAND, WINDOW_INNER_SIZE_COMMAND,
                       EVENT_LISTEN_COMMAND, EVENT_UNLISTEN_COMMAND, OPENER_OPEN_URL_COMMAND,
                       OPENER_REVEAL_ITEM_COMMAND, URL_SCHEME_GET_CURRENT_COMMAND}) {
    parts.allowed[std::string(command)].push_back(grant("main"));
  }
  for (auto command : {"greet", "fail", "unhandled"}) {
    parts.allowed[command].push_back(grant("main"));
    parts.allowed[command].push_back(grant("main", "https://app.example/*"));
  }
  parts.global_scopes["opener"].allow = {{{"url", "mailto:*"}}, {{"url", "https://*"}}};
  parts.has_app_manifest = true;

  AppConfig config;
  config.product_name = "PEMVIRA";
  config.version = *SemVer::parse("1.2.3");
  config.url_schemes = {"pemvira"};
  config.permissions = *PermissionTable::from_parts(std::move(parts));
  return config;
}

// Member order and spacing must reach the page unchanged.
inline constexpr char GREETING[] = R"({"z":1, "a":[true,null],"名":"会議"})";
inline constexpr char FAILURE[] = R"("録音を開始できませんでした")";

struct HandlerCalls {
  int count = 0;
  std::string last_window;
  std::string last_arguments;
  std::size_t last_grants = 0;
};

inline CommandHandler test_handler(std::shared_ptr<HandlerCalls> calls) {
  return [calls](const AppHandle&, const Invocation& call) -> std::optional<CommandResult> {
    ++calls->count;
    calls->last_window = call.window_label;
    calls->last_arguments = call.arguments.dump();
    calls->last_grants = call.grants.size();
    if (call.command == "greet") {
      return CommandResult(GREETING);
    }
    if (call.command == "fail") {
      return CommandResult(std::unexpected(FAILURE));
    }
    return std::nullopt;
  };
}

// Builder with the scripted backend, opener (link interception on) and URL-scheme handler.
struct TestApp {
  std::shared_ptr<ScriptedPlatform> platform = ScriptedPlatform::create();
  std::shared_ptr<HandlerCalls> calls = std::make_shared<HandlerCalls>();
  Builder builder{platform->backend()};
  std::optional<App> app;

  TestApp() {
    builder.register_opener({.intercept_link_clicks = true})
        .register_url_scheme_handler()
        .invoke_handler(test_handler(calls));
  }

  // Builds and runs the loop (set-up hook, then the steps given to the platform).
  int start() {
    auto built = builder.build(test_config());
    EXPECT_TRUE(built.has_value());
    app.emplace(std::move(*built));
    return app->run_return({});
  }

  AppHandle handle() const { return app->handle(); }

  // A window labelled `label`, made after the loop started.
  WindowId open_window(const std::string& label = "main",
                       const std::string& url = "https://app.example/") {
    auto window = WindowBuilder(handle(), label, *web::Url::parse(url)).build();
    EXPECT_TRUE(window.has_value()) << (window ? "" : window.error().message);
    return *platform->window_id(label);
  }
};

}  // namespace pemvira::shell::test
