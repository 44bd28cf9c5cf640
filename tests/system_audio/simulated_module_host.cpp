#include "simulated_module_host.hpp"

#include <utility>

namespace pemvira::testing {

using audio::pulse::Deadline;
using audio::pulse::Failure;
using audio::pulse::ModuleInfo;
using audio::pulse::Result;

void SimulatedModuleHost::fail(Request request, audio::pulse::Fault fault, std::size_t after,
                               bool carried_out) {
  faults_.push_back({request, fault, after, carried_out});
}

std::uint32_t SimulatedModuleHost::add(std::string name, std::string arguments) {
  return insert(std::move(name), std::move(arguments));
}

std::uint32_t SimulatedModuleHost::insert(std::string name, std::string arguments) {
  std::uint32_t index = 0;
  while (modules_.contains(index)) {
    ++index;
  }
  modules_.emplace(index, ModuleInfo{index, std::move(name), std::move(arguments)});
  return index;
}

std::vector<ModuleInfo> SimulatedModuleHost::loaded() const {
  std::vector<ModuleInfo> result;
  for (const auto& [index, module] : modules_) {
    result.push_back(module);
  }
  return result;
}

const SimulatedModuleHost::Fault* SimulatedModuleHost::due(Request request) {
  // A server that stopped answering times out on every request.
  static constexpr Fault kSilence{Request::modules, audio::pulse::Fault::timed_out, 0, false};
  if (silent_) {
    return &kSilence;
  }
  const Fault* found = nullptr;
  for (auto it = faults_.begin(); it != faults_.end();) {
    if (it->request != request) {
      ++it;
    } else if (it->after > 0) {
      --it->after;
      ++it;
    } else if (found == nullptr) {
      due_ = *it;  // kept beyond the erase
      found = &due_;
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return found;
}

Failure SimulatedModuleHost::failure(const Fault& fault, const std::string& what) {
  journal_.back() += " -> failed";
  return Failure{fault.fault, what + " failed"};
}

Result<std::vector<ModuleInfo>> SimulatedModuleHost::modules(Deadline) {
  journal_.push_back("list");
  if (const Fault* fault = due(Request::modules)) {
    return std::unexpected(failure(*fault, "the module list"));
  }
  return loaded();
}

Result<std::uint32_t> SimulatedModuleHost::load_module(const std::string& name,
                                                       const std::string& arguments, Deadline) {
  journal_.push_back("load " + name + " " + arguments);
  if (const Fault* fault = due(Request::load)) {
    if (fault->carried_out) {
      insert(name, arguments);
    }
    return std::unexpected(failure(*fault, "load-module"));
  }
  return insert(name, arguments);
}

Result<void> SimulatedModuleHost::unload_module(std::uint32_t index, Deadline) {
  journal_.push_back("unload " + std::to_string(index));
  if (const Fault* fault = due(Request::unload)) {
    return std::unexpected(failure(*fault, "unload-module"));
  }
  modules_.erase(index);
  return {};
}

}  // namespace pemvira::testing
