// Step 7 of start-up: the built-in configuration is built on a thread of its own with an 8 MiB
// stack (std::thread cannot set one) while the main thread waits for it.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "shell/app_config.hpp"

namespace pemvira::app {

inline constexpr std::size_t CONFIG_THREAD_STACK_SIZE = 8 * 1024 * 1024;  // 8,388,608 bytes

// Runs `work` on a new POSIX thread with `stack_size` bytes of stack and waits until it has
// finished. The error text says why the thread could not be created.
std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_size,
                                                          const std::function<void()>& work);

using ConfigBuilder = std::function<std::expected<shell::AppConfig, std::string>()>;

// The configuration that `build` makes on the configuration thread. Stops the process with status
// 101 and one line on standard error when the thread cannot be created or `build` fails.
// `stack_size` exists for tests.
shell::AppConfig build_config_or_exit(const ConfigBuilder& build,
                                      std::size_t stack_size = CONFIG_THREAD_STACK_SIZE);

}  // namespace pemvira::app
