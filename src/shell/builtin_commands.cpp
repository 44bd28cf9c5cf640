/*
 * Answers the shell's own page commands from the configuration and the core. run_builtin_command
 * matches the name and calls a helper where there is more to do; std::nullopt tells the caller
 * that the command is not handled here. Values and failures alike are returned as JSON text, which
 * the page parses.
 */
#include "shell/builtin_commands.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/app_core.hpp"

namespace pemvira::shell {
namespace {

using nlohmann::json;

std::string json_text(const json& value) {
  // Compact output. With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw,
  // and strings such as error messages may hold arbitrary bytes.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

CommandResult failure(std::string_view message) {
  // Encoded as a JSON string, quotes included, because a failure value is parsed in the page just
  // like a result.
  return std::unexpected(json_text(json(std::string(message))));
}

// The string member `name` of the argument object, if there is one.
std::optional<std::string> string_argument(const json& arguments, const char* name) {
  if (!arguments.is_object()) {
    return std::nullopt;
  }
  auto it = arguments.find(name);
  // A member of the wrong type counts as absent, so {"url": 5} gets the same "missing" answer as
  // {}.
  if (it == arguments.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

CommandResult inner_size(AppCore& core, WindowId window) {
  auto size = core.inner_size(window);
  if (!size) {
    return failure(size.error().message);
  }
  // Pairs that start with a string make the library build an object: 800 by 600 gives
  // {"height":600.0,"width":800.0}.
  return json_text(json{{"width", size->width}, {"height", size->height}});
}

CommandResult open_url(AppCore& core, const json& arguments) {
  auto url = string_argument(arguments, "url");
  if (!url) {
    return failure("missing string argument \"url\"");
  }
  // Only a string counts, so a page may send "with": null and still reach the default handler.
  if (string_argument(arguments, "with")) {
    return failure("opening with a named application is not supported");
  }
  // The opener's scope applies to calls from pages, on top of the permission check.
  if (!core.config().permissions.opener_url_allowed(*url)) {
    return failure("Not allowed to open url " + *url);
  }
  auto opened = core.open_with_default_handler(*url);
  if (!opened) {
    return failure(opened.error().message);
  }
  return "null";
}

CommandResult current_urls(AppCore& core) {
  auto current = core.current_url_scheme_urls();
  if (!current) {
    return failure(current.error().message);
  }
  // No delivery at all gives null, whereas a delivery with no URLs would give [].
  if (!current->has_value()) {
    return "null";
  }
  json list = json::array();
  for (const auto& url : **current) {
    list.push_back(url.href());
  }
  return json_text(list);
}

}  // namespace

std::optional<CommandResult> run_builtin_command(AppCore& core, WindowId window,
                                                 const Invocation& invocation) {
  const std::string_view command = invocation.command;
  if (command == APP_NAME_COMMAND) {
    return json_text(json(core.config().product_name));
  }
  if (command == APP_VERSION_COMMAND) {
    return json_text(json(core.config().version.to_string()));
  }
  if (command == WINDOW_INNER_SIZE_COMMAND) {
    return inner_size(core, window);
  }
  // Events: the shell emits none to pages, so a listener only gets its identifier.
  if (command == EVENT_LISTEN_COMMAND) {
    if (!string_argument(invocation.arguments, "event")) {
      return failure("missing string argument \"event\"");
    }
    // The counter is incremented before it is read, so the first identifier is 1. Nothing is
    // stored for it, which is why unlisten can succeed without looking at its arguments.
    return json_text(json(core.next_event_listener_id()));
  }
  if (command == EVENT_UNLISTEN_COMMAND) {
    return "null";
  }
  // Without the facility, its command names fall through to std::nullopt like unknown ones.
  if (core.facilities().opener) {
    if (command == OPENER_OPEN_URL_COMMAND) {
      return open_url(core, invocation.arguments);
    }
    if (command == OPENER_REVEAL_ITEM_COMMAND) {
      return failure("revealing an item in its folder is not supported");
    }
  }
  if (core.facilities().url_scheme && command == URL_SCHEME_GET_CURRENT_COMMAND) {
    return current_urls(core);
  }
  return std::nullopt;
}

}  // namespace pemvira::shell
