// Reading the values that page scripts hand back to the shell.
#pragma once

#include <optional>
#include <string>

#include <jsc/jsc.h>

namespace pemvira::shell::gtk {

// The member `name` of `object` when it is a string; nothing for any other value.
std::optional<std::string> string_property(JSCValue* object, const char* name);

}  // namespace pemvira::shell::gtk
