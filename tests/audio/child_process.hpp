// Running the command-line tools and daemons the audio tests need.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pemvira::testing {

struct CommandResult {
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;    // standard output
};

// Runs `argv` to completion and collects its standard output. Standard error is inherited, or
// discarded when `quiet`.
CommandResult run_command(const std::vector<std::string>& argv, bool quiet = false);

// A process started in the background, in a process group of its own. Destroying the value
// ends the whole group.
class ChildProcess {
 public:
  // Standard output goes to `output_file` when given, and standard error too when
  // `merge_error_output`.
  static ChildProcess start(const std::vector<std::string>& argv,
                            const std::optional<std::string>& output_file = std::nullopt,
                            bool merge_error_output = false);
  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Sends `signal` to the whole group.
  void signal_group(int signal) const;
  // SIGTERM to the group, then SIGKILL when it has not ended within `grace`; waits for it.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // SIGKILL to the group; waits for it.
  void kill_now();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  bool wait_for_exit(std::chrono::milliseconds limit);
  pid_t pid_ = -1;
};

}  // namespace pemvira::testing
