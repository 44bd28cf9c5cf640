/*
 * Reads string members of script objects.
 */
#include "shell/gtk/jsc_values.hpp"

#include <glib-object.h>

namespace pemvira::shell::gtk {

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  // The getter returns a full reference, which take_string releases.
  return take_string(jsc_value_object_get_property(object, name));
}

}  // namespace pemvira::shell::gtk
