// Managed state, the application's life, the set-up hook and main-thread dispatch.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell_test_app.hpp"

namespace pemvira::shell::test {
namespace {

// Not movable: managed state is made in place.
struct Counter {
  // A std::mutex can be neither copied nor moved, and that passes to the struct holding it, so
  // manage<Counter>() cannot build one elsewhere and shift it into place.
  std::mutex mutex;
  int value = 0;
};

// Writes its name into a list owned by the test when it is destroyed, which makes the order of
// release visible. The list must outlive the object.
struct Journal {
  Journal(std::vector<std::string>* lines, std::string name)
      : lines(lines), name(std::move(name)) {}
  // Declaring the copy constructor deleted also leaves the type without a move, so no temporary
  // can add a second line for the same state.
  Journal(const Journal&) = delete;
  ~Journal() { lines->push_back(name); }
  std::vector<std::string>* lines;
  std::string name;
};
// State is looked up by type, so two plain Journals would count as a duplicate; separate derived
// types let both be registered.
struct First : Journal {
  using Journal::Journal;
};
struct Second : Journal {
  using Journal::Journal;
};

TEST(ManagedState, EachTypeIsHandedOutByTypeForTheLifeOfTheApplication) {
  TestApp t;
  t.builder.manage<Counter>().manage<std::string>("text");
  ASSERT_EQ(t.start(), 0);
  auto handle = t.handle();
  Counter* counter = handle.try_state<Counter>();
  ASSERT_NE(counter, nullptr);
  counter->value = 5;
  // A second handle sees the 5 written through the first one's pointer: both reach the same
  // object.
  EXPECT_EQ(t.handle().try_state<Counter>()->value, 5);
  EXPECT_EQ(*handle.try_state<std::string>(), "text");
  EXPECT_EQ(handle.try_state<int>(), nullptr);
}

TEST(ManagedStateDeathTest, SecondRegistrationOfOneTypeStopsTheProcess) {
  auto platform = ScriptedPlatform::create();
  Builder builder(platform->backend());
  builder.manage<int>(1);
  // The second call runs in the death test's child process, so the builder here still holds just
  // the first int. The text is matched against the child's stderr.
  EXPECT_DEATH(builder.manage<int>(2), "state of type int is already managed");
}

TEST(AppLife, DroppingTheAppReleasesStateInReverseOrderAndHandlesAnswerErrors) {
  // Both are declared outside the block because they are read after the application is gone.
  std::vector<std::string> released;
  std::optional<AppHandle> kept;
  {
    TestApp t;
    t.builder.manage<First>(&released, "first").manage<Second>(&released, "second");
    t.builder.setup([&](const AppHandle& app) -> std::expected<void, ShellError> {
      // A hook holding a handle must not keep the application alive.
      auto window = WindowBuilder(app, "main", *web::Url::parse("https://app.example/"))
                        .on_navigation([app](const web::Url&) {
                          return NavigationDecision{.proceeds = app.try_state<First>() != nullptr};
                        })
                        .build();
      // A window that cannot be built becomes the hook's error, which would show below as a status
      // other than 0.
      return window ? std::expected<void, ShellError>{} : std::unexpected(window.error());
    });
    ASSERT_EQ(t.start(), 0);
    kept = t.handle();
  }
  // Were the handle in the navigation hook an owner, application, window and hook would keep each
  // other alive and this list would be empty.
  EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(kept->try_state<First>(), nullptr);
  EXPECT_FALSE(kept->get_window("main").has_value());
  EXPECT_FALSE(kept->run_on_main_thread([] {}).has_value());
  EXPECT_FALSE(kept->opener().open_url("https://example.com/").has_value());
}

TEST(AppLife, BuildWithoutABackendFails) {
  Builder builder(nullptr);
  auto app = builder.build(test_config());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().message, "no window system backend is available");
}

TEST(SetupHook, RunsOnceWhenTheLoopIsReadyBeforeAnyStep) {
  TestApp t;
  std::vector<std::string> order;
  t.builder.setup([&](const AppHandle&) -> std::expected<void, ShellError> {
    order.push_back("setup");
    return {};
  });
  t.platform->while_running([&] { order.push_back("step"); });
  // Built by hand, because TestApp::start() passes run_return() an empty callback and the events
  // could not be collected.
  auto built = t.builder.build(test_config());
  ASSERT_TRUE(built);
  t.app.emplace(std::move(*built));
  std::vector<RunEvent> events;
  EXPECT_EQ(t.app->run_return([&](const AppHandle&, RunEvent e) { events.push_back(e); }), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "step"}));
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::ready, RunEvent::loop_ended}));
}

TEST(SetupHook, AnErrorStopsTheLoopWithStatus101AndItsLine) {
  TestApp t;
  bool stepped = false;
  t.builder.setup([](const AppHandle&) -> std::expected<void, ShellError> {
    return std::unexpected(ShellError{"window refused"});
  });
  t.platform->while_running([&] { stepped = true; });
  ::testing::internal::CaptureStderr();
  const int status = t.start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The status comes from run_return(), since start() has already unwrapped a successful build.
  EXPECT_EQ(status, 101);
  EXPECT_EQ(err, "Failed to setup app: window refused\n");
  EXPECT_FALSE(stepped);
}

TEST(Dispatch, TasksRunOnTheMainThreadImmediatelyOrWhenTheTestRunsThem) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  int ran = 0;
  ASSERT_TRUE(t.handle().run_on_main_thread([&] { ++ran; }));
  // In the platform's initial mode the task has finished by the time the call returns.
  EXPECT_EQ(ran, 1);

  t.platform->set_dispatch_mode(testing::DispatchMode::queued);
  // From another thread: the task waits for the main thread.
  std::thread worker([handle = t.handle(), &ran] {
    EXPECT_TRUE(handle.run_on_main_thread([&ran] { ran += 10; }).has_value());
  });
  // Joining first means the plain int is never touched by two threads at once.
  worker.join();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(t.platform->pending_tasks(), 1u);
  EXPECT_EQ(t.platform->run_pending_tasks(), 1u);
  // The one queued task adds 10 to the 1 from before.
  EXPECT_EQ(ran, 11);
  EXPECT_EQ(t.platform->dispatched_tasks(), 2u);
}

TEST(Dispatch, ALoopThatRefusesTasksIsAnError) {
  TestApp t;
  ASSERT_EQ(t.start(), 0);
  t.platform->fail_dispatch(true);
  bool ran = false;
  EXPECT_FALSE(t.handle().run_on_main_thread([&] { ran = true; }).has_value());
  EXPECT_FALSE(ran);
}

TEST(Dispatch, QueuedTasksAreDroppedWithTheApplication) {
  auto platform = ScriptedPlatform::create();
  auto alive = std::make_shared<int>(0);
  {
    Builder builder(platform->backend());
    auto app = builder.build(test_config());
    ASSERT_TRUE(app);
    ASSERT_EQ(app->run_return({}), 0);
    platform->set_dispatch_mode(testing::DispatchMode::queued);
    // The task holds a handle and the counter: both must be released.
    ASSERT_TRUE(app->handle().run_on_main_thread([handle = app->handle(), alive] {}));
  }
  // A count of 1 leaves only the test's own pointer, so the queued closure was destroyed and not
  // merely skipped. The platform is declared outside the block and can still be asked.
  EXPECT_EQ(alive.use_count(), 1);
  EXPECT_EQ(platform->pending_tasks(), 0u);
}

}  // namespace
}  // namespace pemvira::shell::test
