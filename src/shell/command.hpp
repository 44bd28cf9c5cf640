// Commands from pages through the command bridge, as the program's command handler sees them.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"

namespace pemvira::shell {

struct ResolvedGrant;  // permission_table.hpp

// One call from a page, after the permission check admitted it.
struct Invocation {
  std::string_view command;
  const nlohmann::json& arguments;  // the argument object the page passed
  std::span<const ResolvedGrant* const> grants;  // the permission entries that admitted the call
  std::string_view window_label;
};

// A command's answer as JSON text: a value resolves the page's call, an error rejects it. The
// text reaches the page's script exactly as written (member order kept).
using CommandResult = std::expected<std::string, std::string>;

// Returns std::nullopt when it does not take the command: the shell then rejects the call as a
// command that does not exist.
using CommandHandler =
    std::function<std::optional<CommandResult>(const AppHandle&, const Invocation&)>;

}  // namespace pemvira::shell
