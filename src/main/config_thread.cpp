#include "main/config_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace pemvira::app {
namespace {

void* run_work(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

std::string error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(101);
}

}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(std::size_t stack_size,
                                                          const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return std::unexpected(error_text(error));
  }
  pthread_t thread;
  int error = pthread_attr_setstacksize(&attributes, stack_size);
  if (error == 0) {
    error =
        pthread_create(&thread, &attributes, run_work, const_cast<std::function<void()>*>(&work));
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    return std::unexpected(error_text(error));
  }
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return std::unexpected(error_text(joined));
  }
  return {};
}

shell::AppConfig build_config_or_exit(const ConfigBuilder& build, std::size_t stack_size) {
  std::optional<std::expected<shell::AppConfig, std::string>> result;
  auto started = run_on_thread_with_stack(stack_size, [&] { result.emplace(build()); });
  if (!started) {
    stop("unable to create thread with 8MiB stack: " + started.error());
  }
  if (!result || !result->has_value()) {
    stop("the generated application configuration failed while it was being created: " +
         (result ? result->error() : std::string("no result")));
  }
  return std::move(**result);
}

}  // namespace pemvira::app
