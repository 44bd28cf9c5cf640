// The shell's own page commands. Like the program's commands they pass the permission check
// first; the table grants them to local pages of the main window only.
#pragma once

#include <optional>
#include <string_view>

#include "shell/backend.hpp"
#include "shell/command.hpp"

namespace pemvira::shell {

class AppCore;

inline constexpr std::string_view APP_NAME_COMMAND = "app|name";
inline constexpr std::string_view APP_VERSION_COMMAND = "app|version";
inline constexpr std::string_view WINDOW_INNER_SIZE_COMMAND = "window|inner_size";
inline constexpr std::string_view EVENT_LISTEN_COMMAND = "event|listen";
inline constexpr std::string_view EVENT_UNLISTEN_COMMAND = "event|unlisten";
inline constexpr std::string_view OPENER_OPEN_URL_COMMAND = "opener|open_url";
inline constexpr std::string_view OPENER_REVEAL_ITEM_COMMAND = "opener|reveal_item_in_dir";
inline constexpr std::string_view URL_SCHEME_GET_CURRENT_COMMAND = "url_scheme|get_current";

// Runs `invocation` when it names one of the shell's commands (of a registered facility), for a
// call from window `window`; std::nullopt otherwise.
std::optional<CommandResult> run_builtin_command(AppCore& core, WindowId window,
                                                 const Invocation& invocation);

}  // namespace pemvira::shell
