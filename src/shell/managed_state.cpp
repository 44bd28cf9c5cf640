/*
 * Keeps registered values in a vector in order of registration: lookup scans it by type, and
 * teardown empties it from the back.
 */
#include "shell/managed_state.hpp"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>

namespace pemvira::shell {

void ManagedState::add(std::type_index type, std::shared_ptr<void> value) {
  if (find(type) != nullptr) {
    std::fprintf(stderr,
                 "state of type %s is already managed: each type can be registered once only\n",
                 type_name(type).c_str());
    // abort() need not flush open streams, so the message goes out first.
    std::fflush(stderr);
    std::abort();
  }
  values_.emplace_back(type, std::move(value));
}

void* ManagedState::find(std::type_index type) const {
  for (const auto& [key, value] : values_) {
    if (key == type) {
      return value.get();
    }
  }
  return nullptr;
}

void ManagedState::clear() {
  // One by one from the back, since a vector's own clear promises no such order of destruction.
  while (!values_.empty()) {
    values_.pop_back();
  }
}

std::string type_name(std::type_index type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status != 0 || demangled == nullptr) {
    return type.name();
  }
  std::string name(demangled);
  std::free(demangled);
  return name;
}

}  // namespace pemvira::shell
