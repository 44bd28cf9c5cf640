// Reading the values that page scripts hand back to the shell.
#pragma once

#include <optional>
#include <string>

#include <jsc/jsc.h>

namespace pemvira::shell::gtk {

// The text of `value` when it is a string; nothing for any other value or none. Takes the
// reference it is given (header-only: the web process extension reads values this way too).
inline std::optional<std::string> take_string(JSCValue* value) {
  std::optional<std::string> text;
  if (value != nullptr && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  if (value != nullptr) {
    g_object_unref(value);
  }
  return text;
}

// The member `name` of `object` when it is a string; nothing for any other value.
std::optional<std::string> string_property(JSCValue* object, const char* name);

}  // namespace pemvira::shell::gtk
