/*
 * Gathers an application's parts in the builder, moves them into one AppCore and gives that to an
 * App, which runs the event loop and tears the core down when destroyed.
 */
#include "shell/builder.hpp"

#include <cstdlib>

#include "shell/app_core.hpp"

namespace pemvira::shell {

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Builder& Builder::register_opener(OpenerOptions options) {
  facilities_.opener = true;
  facilities_.opener_options = options;
  return *this;
}

Builder& Builder::register_url_scheme_handler() {
  facilities_.url_scheme = true;
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

std::expected<App, ShellError> Builder::build(AppConfig config) {
  // A second build also ends here, because the first moved the backend out.
  if (!backend_) {
    return std::unexpected(ShellError{"no window system backend is available"});
  }
  AppCore::Parts parts{std::move(backend_), std::move(config),   facilities_,
                       std::move(state_),   std::move(handler_), std::move(setup_)};
  // Copied rather than moved above, since moving plain flags would leave them set.
  facilities_ = {};
  return App(std::make_shared<AppCore>(std::move(parts)));
}

App::~App() {
  // Null in a moved-from App, so only the final owner tears down.
  if (core_) {
    core_->teardown();
  }
}

void App::run(RunEventCallback callback) {
  const int status = core_->run(std::move(callback));
  // std::exit does not unwind the stack, so a local App's destructor never runs.
  std::exit(status);
}

int App::run_return(RunEventCallback callback) {
  return core_->run(std::move(callback));
}

}  // namespace pemvira::shell
