#include "shell/gtk/jsc_values.hpp"

#include <glib-object.h>

namespace pemvira::shell::gtk {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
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

}  // namespace pemvira::shell::gtk
