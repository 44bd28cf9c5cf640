/*
 * Runs commands for the tests, either to completion with their output collected or in the
 * background under an owning object. Both ways fork and then replace the child's image. A
 * background child leads its own process group, so that signals reach its descendants too. The
 * owner holds the process id, gives it up when moved from or once the child is reaped, and stops
 * the group on destruction.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace pemvira::testing {
namespace {

[[noreturn]] void exec_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  // `execvp` needs a null pointer to mark the end of the list.
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only if the exec failed. `_exit` skips the exit handlers and stdio buffers copied from
  // the parent; 127 is the shell's code for a command not found.
  _exit(127);
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, bool quiet) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    if (quiet) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
    }
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    exec_child(argv);
  }
  // The parent's copy of the write end must go, or the read loop would never see end of file.
  // Reading comes before `waitpid`, since a child that fills the pipe blocks until someone drains
  // it.
  close(pipe_fds[1]);
  CommandResult result;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  int status = 0;
  // After a failed fork or a death by signal, `exit_status` keeps its default.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

ChildProcess ChildProcess::start(const std::vector<std::string>& argv,
                                 const std::optional<std::string>& output_file,
                                 bool merge_error_output) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (output_file) {
      const int fd = open(output_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        if (merge_error_output) {
          dup2(fd, STDERR_FILENO);
        }
        close(fd);
      }
    }
    exec_child(argv);
  }
  if (pid > 0) {
    setpgid(pid, pid);  // also from here, so the group exists before any signal is sent
  }
  return ChildProcess(pid);
}

// The source is left with -1, so its destructor signals nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before its id is overwritten.
    stop();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  stop();
}

void ChildProcess::signal_group(int signal) const {
  if (pid_ > 0) {
    ::kill(-pid_, signal);
  }
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // An error from `waitpid` also counts as gone. Clearing `pid_` keeps later calls from
    // signalling an id that may be reused.
    if (done == pid_ || done < 0) {
      pid_ = -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) {
    return;
  }
  // Copied because `wait_for_exit` clears `pid_`, while the group is signalled once more
  // afterwards.
  const pid_t group = pid_;
  ::kill(-group, SIGCONT);  // a stopped group would not act on SIGTERM
  ::kill(-group, SIGTERM);
  if (!wait_for_exit(grace)) {
    ::kill(-group, SIGKILL);
    wait_for_exit(std::chrono::milliseconds(5000));
  }
  // Whatever of the group outlived its leader.
  ::kill(-group, SIGKILL);
}

void ChildProcess::kill_now() {
  if (pid_ <= 0) {
    return;
  }
  const pid_t group = pid_;
  ::kill(-group, SIGKILL);
  wait_for_exit(std::chrono::milliseconds(5000));
}

}  // namespace pemvira::testing
