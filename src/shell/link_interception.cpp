/*
 * Hands out the embedded page script as a view, copying nothing.
 */
#include "shell/link_interception.hpp"

#include "pemvira/shell_scripts.hpp"

namespace pemvira::shell {

std::string_view link_interception_script() {
  return scripts::link_interception;
}

}  // namespace pemvira::shell
