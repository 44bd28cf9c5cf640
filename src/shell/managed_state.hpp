// Managed state: at most one value per type, kept for the life of the application and handed out
// by type. Values are destroyed in the reverse order of registration.
#pragma once

#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace pemvira::shell {

class ManagedState {
 public:
  ManagedState() = default;
  ManagedState(ManagedState&&) = default;
  ManagedState& operator=(ManagedState&&) = delete;
  ~ManagedState() { clear(); }

  // Registers `value` under `type`. A second registration of one type is a programming error:
  // the process stops with a message naming the type.
  void add(std::type_index type, std::shared_ptr<void> value);
  // The value registered under `type`, or nullptr.
  void* find(std::type_index type) const;
  // Destroys every value, the last registered first.
  void clear();
  void swap(ManagedState& other) noexcept { values_.swap(other.values_); }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> values_;
};

// A readable name for `type` (demangled when the runtime can).
std::string type_name(std::type_index type);

}  // namespace pemvira::shell
