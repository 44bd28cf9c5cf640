// The three sound-server requests that owning modules takes: list, load, unload. The adapter's
// connection serves them; the owner's tests put a simulated server with injected faults in its
// place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system_audio/pulse/server_connection.hpp"

namespace pemvira::audio::pulse {

class ModuleHost {
 public:
  virtual ~ModuleHost() = default;
  virtual Result<std::vector<ModuleInfo>> modules(Deadline deadline) = 0;
  // The new module's index.
  virtual Result<std::uint32_t> load_module(const std::string& name, const std::string& arguments,
                                            Deadline deadline) = 0;
  // Succeeds too when the module was already gone.
  virtual Result<void> unload_module(std::uint32_t index, Deadline deadline) = 0;
};

// The requests on a connection to the server.
class ConnectionModuleHost final : public ModuleHost {
 public:
  explicit ConnectionModuleHost(ServerConnection& server) : server_(server) {}

  Result<std::vector<ModuleInfo>> modules(Deadline deadline) override {
    return server_.modules(deadline);
  }
  Result<std::uint32_t> load_module(const std::string& name, const std::string& arguments,
                                    Deadline deadline) override {
    return server_.load_module(name, arguments, deadline);
  }
  Result<void> unload_module(std::uint32_t index, Deadline deadline) override {
    return server_.unload_module(index, deadline);
  }

 private:
  ServerConnection& server_;
};

}  // namespace pemvira::audio::pulse
