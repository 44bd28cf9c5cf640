// A sound server's module table in memory, for the tests of what owns modules. Module numbers are
// given as PipeWire gives them: from 0, and the lowest free one, so the number of a module that
// went is the next module's. Any request can be made to fail as a server fails: refused, not
// answered in time (a load that timed out may still have happened), or with the connection gone;
// and the server can stop answering altogether. Every request is journaled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "system_audio/pulse/module_host.hpp"

namespace pemvira::testing {

class SimulatedModuleHost final : public audio::pulse::ModuleHost {
 public:
  enum class Request { modules, load, unload };

  // The request of this kind `after` requests of it from now (0: the next) fails with `fault`.
  // A load that fails so has still been carried out when `carried_out` is set.
  void fail(Request request, audio::pulse::Fault fault, std::size_t after = 0,
            bool carried_out = false);
  // Every request from now on times out, until answer_again().
  void stop_answering() { silent_ = true; }
  void answer_again() { silent_ = false; }

  // Another client's module, or one the server loads by itself.
  std::uint32_t add(std::string name, std::string arguments);
  // The server unloads a module by itself (PulseAudio does when a module's source goes).
  void remove(std::uint32_t index) { modules_.erase(index); }

  // What the server holds now, by number.
  std::vector<audio::pulse::ModuleInfo> loaded() const;
  // One line per request: "list", "load <module> <arguments>", "unload <number>"; a request that
  // failed ends with " -> failed".
  const std::vector<std::string>& journal() const { return journal_; }
  void clear_journal() { journal_.clear(); }

  audio::pulse::Result<std::vector<audio::pulse::ModuleInfo>> modules(
      audio::pulse::Deadline deadline) override;
  audio::pulse::Result<std::uint32_t> load_module(const std::string& name,
                                                  const std::string& arguments,
                                                  audio::pulse::Deadline deadline) override;
  audio::pulse::Result<void> unload_module(std::uint32_t index,
                                           audio::pulse::Deadline deadline) override;

 private:
  struct Fault {
    Request request;
    audio::pulse::Fault fault;
    std::size_t after;
    bool carried_out;
  };
  // The fault of this request, when one is due; counts the request against the others.
  const Fault* due(Request request);
  audio::pulse::Failure failure(const Fault& fault, const std::string& what);
  std::uint32_t insert(std::string name, std::string arguments);

  std::map<std::uint32_t, audio::pulse::ModuleInfo> modules_;
  std::vector<Fault> faults_;
  std::vector<std::string> journal_;
  bool silent_ = false;
  Fault due_{};  // the fault due now
};

}  // namespace pemvira::testing
