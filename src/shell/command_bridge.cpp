/*
 * Takes one page call from identification to reply. The window's label and the parsed document
 * address go to the permission table, and the grants it returns travel with the arguments to the
 * built-in commands, then to the program's handler. Each check that fails replies with its reason
 * and ends the call there.
 */
#include "shell/command_bridge.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/app_core.hpp"
#include "shell/builtin_commands.hpp"
#include "shell/local_pages.hpp"
#include "web/url.hpp"

namespace pemvira::shell {

void answer_page_call(AppCore& core, const ScriptMessage& message, const Reply& reply) {
  const std::string& command = message.command;
  auto refuse = [&](std::string_view why) {
    reply(ReplyKind::reject_error, "command " + command + " refused: " + std::string(why));
  };

  // Who calls: the window as the backend knows it and the committed top-level document as the
  // engine reports it. Nothing the page says about itself takes part.
  auto label = core.window_label(message.window);
  if (!label) {
    return refuse("the calling window is unknown");
  }
  if (message.document_url.empty()) {
    return refuse("the caller is not a committed top-level document");
  }
  auto page = web::Url::parse(message.document_url);
  if (!page) {
    return refuse("the calling page's address is not a valid URL");
  }
  const bool local = is_local_page(*page);
  // A message that names no web view is checked under its window's label.
  const std::string_view webview =
      message.webview_label.empty() ? std::string_view(*label) : message.webview_label;
  const auto grants = core.config().permissions.admit(command, *label, webview, *page, local);
  if (grants.empty()) {
    return refuse("not allowed for this page");
  }

  // Arguments are parsed only after admission; an empty text leaves the empty object.
  nlohmann::json arguments = nlohmann::json::object();
  if (!message.arguments_json.empty()) {
    try {
      arguments = nlohmann::json::parse(message.arguments_json);
    } catch (const nlohmann::json::exception&) {
      return refuse("the arguments are not valid JSON");
    }
  }

  // The invocation only borrows the command, arguments, grants and label, which end with this
  // call, so a handler that needs them later must copy them.
  const Invocation invocation{command, arguments, grants, *label};
  // Built-in commands come first: a name they take never reaches the program's handler.
  std::optional<CommandResult> result = run_builtin_command(core, message.window, invocation);
  if (!result) {
    if (auto handler = core.command_handler(); handler && *handler) {
      result = (*handler)(AppHandle(core.shared_from_this()), invocation);
    }
  }
  // No result means that nobody took the command; a command that ran and failed holds an error
  // instead, passed on below as the rejection's value.
  if (!result) {
    reply(ReplyKind::reject_error, "command " + command + " not found");
    return;
  }
  if (result->has_value()) {
    reply(ReplyKind::resolve, std::move(**result));
  } else {
    reply(ReplyKind::reject_value, std::move(result->error()));
  }
}

}  // namespace pemvira::shell
