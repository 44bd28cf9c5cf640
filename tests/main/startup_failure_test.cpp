// Start-up failures: each stops the process with status 101 and its line on standard error. Also
// the configuration thread itself.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <memory>
#include <string>

#include "main/config_thread.hpp"
#include "main/pending_login.hpp"
#include "main/startup.hpp"
#include "shell/testing/scripted_platform.hpp"

namespace pemvira::app {
namespace {

using shell::testing::ScriptedPlatform;

// The collaborators that the tests below hand to run_startup, each reduced to the least that
// start-up accepts. A test overrides just the part it wants to break, as the configuration test
// does with build_config. The null handlers are tolerated: the run that ends with status 0 goes
// through window creation and the loop's end with them in place.
StartupParts test_parts() {
  return StartupParts{
      .manage_state = [](shell::Builder& builder) { builder.manage<PendingLogin>(); },
      .command_handler = nullptr,
      .build_config = [] { return shell::build_app_config(); },
      .setup = SetupParts{.base_url = [] { return *web::Url::parse("https://app.pemvira.jp"); },
                          .decide_navigation =
                              [](const shell::AppHandle&, const web::Url&) {
                                // A default decision is enough, because no test in this group
                                // requests a navigation.
                                return shell::NavigationDecision{};
                              },
                          .handle_callback = [](const shell::AppHandle&, const web::Url&) {}},
      .on_loop_end = nullptr,
      .on_web_process_ended = nullptr,
  };
}

class StartupDeathTest : public ::testing::Test {
 protected:
  // A threadsafe death test re-executes the test binary for its child process instead of
  // continuing in a bare fork, which matters for start-up code that creates threads. googletest
  // restores its flags after each test, so the style is set again for every one.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupDeathTest, AConfigurationThatFailsToBuildStops) {
  auto parts = test_parts();
  parts.build_config = []() -> std::expected<shell::AppConfig, std::string> {
    return std::unexpected("version \"x\" is not a semantic version");
  };
  // return_status would hand a result back to the caller, yet the process must exit here, since
  // the failure comes before there is a loop to return from. The anchors make the line the whole
  // of standard error.
  EXPECT_EXIT(run_startup(ScriptedPlatform::create()->backend(), parts, LoopEnd::return_status),
              ::testing::ExitedWithCode(101),
              "^the generated application configuration failed while it was being created: "
              "version \"x\" is not a semantic version\n$");
}

TEST_F(StartupDeathTest, AConfigurationThreadThatCannotBeCreatedStops) {
  // One byte of stack is below every system's minimum.
  EXPECT_EXIT(build_config_or_exit([] { return shell::build_app_config(); }, 1),
              ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
}

TEST_F(StartupDeathTest, AnApplicationThatCannotBeBuiltStops) {
  // A null backend stands for a machine without a window system.
  EXPECT_EXIT(run_startup(nullptr, test_parts(), LoopEnd::return_status),
              ::testing::ExitedWithCode(101),
              "^failed to start PEMVIRA desktop shell: no window system backend is available\n$");
}

TEST_F(StartupDeathTest, AMainWindowThatCannotBeCreatedStopsTheLoopAndTheProcess) {
  // The refusal is armed before run_startup because the main window is created inside that call.
  EXPECT_EXIT(
      {
        auto platform = ScriptedPlatform::create();
        platform->fail_create_window("cannot open display");
        run_startup(platform->backend(), test_parts(), LoopEnd::exit_process);
      },
      ::testing::ExitedWithCode(101), "^Failed to setup app: cannot open display\n$");
}

TEST_F(StartupDeathTest, TheProcessEndsWithTheLoopsStatusWhenTheLoopEnds) {
  // Closing the only window from inside the loop ends it, and exit_process turns the loop's 0 into
  // the exit status. The empty pattern also demands silence on standard error.
  EXPECT_EXIT(
      {
        auto platform = ScriptedPlatform::create();
        platform->while_running(
            [platform] { platform->close_window(*platform->window_id("main")); });
        run_startup(platform->backend(), test_parts(), LoopEnd::exit_process);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// The calling thread's stack size as the system reports it (glibc and macOS ask differently); 0
// when it cannot tell.
std::size_t current_thread_stack_size() {
#if defined(__APPLE__)
  return pthread_get_stacksize_np(pthread_self());
#else
  pthread_attr_t attributes;
  // On failure the attributes were never initialised, so this returns before the destroy call
  // below.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return 0;
  // Stays 0, the "cannot tell" answer, if the size cannot be read.
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
#endif
}

TEST(ConfigThread, WorkRunsOnAnotherThreadWithAnEightMebibyteStack) {
  // Taken before the work starts, so that the work can compare its own thread with this one.
  const pthread_t caller = pthread_self();
  bool other_thread = false;
  std::size_t stack = 0;
  // The work writes to this frame's locals by reference, so the call must not return until the
  // work has finished.
  auto ran = run_on_thread_with_stack(CONFIG_THREAD_STACK_SIZE, [&] {
    // pthread_t is opaque, so threads are compared with pthread_equal, which gives 0 for different
    // ones.
    other_thread = pthread_equal(pthread_self(), caller) == 0;
    stack = current_thread_stack_size();
  });
  ASSERT_TRUE(ran.has_value()) << ran.error();
  EXPECT_TRUE(other_thread);
  // 8 * 1024 * 1024 = 8388608.
  EXPECT_EQ(CONFIG_THREAD_STACK_SIZE, 8'388'608u);
  // A system may round the requested size up, so more than the request also passes.
  EXPECT_GE(stack, CONFIG_THREAD_STACK_SIZE);
}

TEST(ConfigThread, TheBuiltConfigurationComesBackToTheCaller) {
  // No stack size is passed, so this covers the default one, and the value must survive the
  // hand-over between threads.
  auto config = build_config_or_exit([] { return shell::build_app_config(); });
  EXPECT_EQ(config.product_name, "PEMVIRA");
  EXPECT_EQ(config.url_schemes, std::vector<std::string>{"pemvira"});
}

}  // namespace
}  // namespace pemvira::app
