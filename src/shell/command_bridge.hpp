// Page calls through the command bridge: who calls is taken from the engine's report (window and
// committed document), checked against the permission table, then a shell command or the
// program's handler answers.
#pragma once

#include <string_view>

#include "shell/backend.hpp"

namespace pemvira::shell {

class AppCore;

// Answers `message` through `reply`, exactly once, before returning.
void answer_page_call(AppCore& core, const ScriptMessage& message, const Reply& reply);

}  // namespace pemvira::shell
