// Start-up through the scripted platform: the main window, its hooks, and the URL-scheme
// deliveries to handle_callback, with test stand-ins for the program's functions; then once with
// the program's own parts.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_sandbox.hpp"
#include "main/app_flags.hpp"
#include "main/awake_while_recording.hpp"
#include "main/base_url.hpp"
#include "main/meeting_capture.hpp"
#include "main/pending_login.hpp"
#include "main/startup.hpp"
#include "pemvira/build_settings.hpp"
#include "shell/app_config.hpp"
#include "shell/link_interception.hpp"
#include "shell/testing/scripted_platform.hpp"
#include "system_audio/capture_messages.hpp"
#include "system_audio/simulated/simulated_audio_system.hpp"

namespace pemvira::app {
namespace {

using shell::testing::ScriptedPlatform;

// What the stand-ins saw: each handle_callback call with the number of windows open at the time.
struct Seen {
  std::vector<std::string> callbacks;
  // Runs parallel to callbacks: entry i is the window count during callback i.
  std::vector<std::size_t> windows_at_callback;
  std::vector<std::string> navigations_asked;
};

// One scripted start-up with its recorder. The platform and the recorder are shared with the
// closures that parts() makes, so both stay readable after run() has consumed those closures. Use
// a new Launch for each run, because what was seen accumulates.
struct Launch {
  std::shared_ptr<ScriptedPlatform> platform = ScriptedPlatform::create();
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
  // Copied into the closure when run() calls parts(), so a test must change it before run().
  std::string base_url = "https://app.pemvira.jp";

  StartupParts parts() {
    // Local copies let the closures hold shared ownership instead of a pointer to this Launch.
    auto platform_ref = platform;
    auto seen_ref = seen;
    return StartupParts{
        .manage_state = [](shell::Builder& builder) { builder.manage<PendingLogin>(); },
        .command_handler = nullptr,
        .build_config = [] { return shell::build_app_config(); },
        .setup =
            SetupParts{
                .base_url = [text = base_url] { return *web::Url::parse(text); },
                .decide_navigation =
                    [seen_ref](const shell::AppHandle& app, const web::Url& url) {
                      // State registered through manage_state must already be reachable when a
                      // navigation is decided.
                      EXPECT_NE(app.try_state<PendingLogin>(), nullptr);
                      seen_ref->navigations_asked.push_back(url.href());
                      return shell::NavigationDecision{.proceeds =
                                                           url.hostname() == "app.pemvira.jp"};
                    },
                .handle_callback =
                    [seen_ref, platform_ref](const shell::AppHandle& app, const web::Url& url) {
                      // A callback may need the main window, so no URL may be handed over before
                      // that window exists.
                      EXPECT_TRUE(app.get_window("main").has_value());
                      seen_ref->callbacks.push_back(url.href());
                      seen_ref->windows_at_callback.push_back(platform_ref->windows().size());
                    },
            },
        .on_loop_end = nullptr,
        .on_web_process_ended = nullptr,
    };
  }

  // return_status keeps the test process alive after the loop, so the test can inspect the
  // platform and the recorder.
  int run() { return run_startup(platform->backend(), parts(), LoopEnd::return_status); }
};

// Covers how client=desktop joins an existing address: it follows other pairs after an "&", keeps
// a bare "y" untouched, adds no stray "&" to an empty query, and stays in front of a fragment, as
// in "/#top" becoming "/?client=desktop#top".
TEST(MainWindowUrl, TheClientPairFollowsAnyQueryOfACopy) {
  struct Case {
    const char* base;
    const char* window;
  };
  const Case cases[] = {
      {"https://app.pemvira.jp", "https://app.pemvira.jp/?client=desktop"},
      {"https://app.pemvira.jp/tenant/a?x=1&y",
       "https://app.pemvira.jp/tenant/a?x=1&y&client=desktop"},
      {"https://app.pemvira.jp/?", "https://app.pemvira.jp/?client=desktop"},
      {"https://app.pemvira.jp/#top", "https://app.pemvira.jp/?client=desktop#top"},
  };
  for (const auto& c : cases) {
    const web::Url base = *web::Url::parse(c.base);
    // Compared after the call to show that main_window_url leaves its argument as it was.
    const web::Url before = base;
    EXPECT_EQ(main_window_url(base).href(), c.window) << c.base;
    EXPECT_EQ(base, before) << c.base;
  }
}

TEST(Startup, TheMainWindowOpensOnTheBaseUrlWithItsSettings) {
  // The second pair has a path and a query of its own, so it shows that both survive and that the
  // client pair is appended with "&" rather than replacing tenant=a.
  for (const auto& [base, expected] :
       {std::pair{"https://app.pemvira.jp", "https://app.pemvira.jp/?client=desktop"},
        std::pair{"https://staging.example/app?tenant=a",
                  "https://staging.example/app?tenant=a&client=desktop"}}) {
    // A new platform for each address, so the window count below is 1 each time and not a running
    // total.
    Launch launch;
    launch.base_url = base;
    ASSERT_EQ(launch.run(), 0);
    const auto windows = launch.platform->windows();
    // Stops the test here when no window was made, since the next line indexes the first one.
    ASSERT_EQ(windows.size(), 1u);
    const auto& spec = windows[0].spec;
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(spec.url, expected);
    EXPECT_EQ(spec.title, "PEMVIRA");
    EXPECT_EQ(spec.inner_size, (shell::Size{1280, 860}));
    EXPECT_EQ(spec.min_inner_size, (shell::Size{880, 600}));
    // Compares the whole list, so an additional script in the main window fails the test as well
    // as a missing one.
    EXPECT_EQ(spec.user_scripts,
              std::vector<std::string>{std::string(shell::link_interception_script())});
  }
}

struct LaunchCase {
  const char* what;
  std::optional<std::vector<std::string>> launch_urls;  // the delivery before start-up
  // When set, start-up's question about launch URLs fails with this text.
  std::optional<std::string> query_error;
  // Each inner list is one delivery and may hold several URLs.
  std::vector<std::vector<std::string>> later;  // deliveries while the loop runs
  // The exact sequence handle_callback must receive, launch URLs first.
  std::vector<std::string> callbacks;
};

class LaunchPaths : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchPaths, EveryUrlReachesHandleCallbackOnceInOrderAfterTheWindowExists) {
  const auto& c = GetParam();
  Launch launch;
  // Must happen before run(), otherwise the URLs would count as later deliveries.
  if (c.launch_urls) {
    launch.platform->deliver_urls(*c.launch_urls);
  }
  if (c.query_error) {
    launch.platform->fail_url_scheme_query(*c.query_error);
  }
  // Registers one loop step per delivery, and the steps run in the order they were added:
  // "later?code=1" first, then "a" and "b" together. The delivery is captured by value because the
  // step runs after this iteration has ended.
  for (const auto& delivery : c.later) {
    launch.platform->while_running(
        [&launch, delivery] { launch.platform->deliver_urls(delivery); });
  }
  ::testing::internal::CaptureStderr();
  const int status = launch.run();
  // A failed launch query is not reported, so standard error stays empty in every case.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(status, 0);
  // Deliveries reuse the main window and open no second one.
  EXPECT_EQ(launch.platform->windows().size(), 1u);
  // Equality of the full lists catches a lost URL, a repeated one and a changed order at once.
  EXPECT_EQ(launch.seen->callbacks, c.callbacks);
  for (auto windows : launch.seen->windows_at_callback) {
    // Exactly 1 means that the main window was already open at that callback and nothing else was.
    EXPECT_EQ(windows, 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchPaths,
    ::testing::Values(LaunchCase{"no URL", std::nullopt, std::nullopt, {}, {}},
                      LaunchCase{"launched through the URL scheme",
                                 std::vector<std::string>{"pemvira://auth/callback?code=abc"},
                                 std::nullopt,
                                 {},
                                 {"pemvira://auth/callback?code=abc"}},
                      LaunchCase{"a delivery of two URLs",
                                 std::vector<std::string>{"pemvira://one", "pemvira://two"},
                                 std::nullopt,
                                 {},
                                 {"pemvira://one", "pemvira://two"}},
                      LaunchCase{"URLs opened while running",
                                 std::nullopt,
                                 std::nullopt,
                                 {{"pemvira://later?code=1"}, {"pemvira://a", "pemvira://b"}},
                                 {"pemvira://later?code=1", "pemvira://a", "pemvira://b"}},
                      LaunchCase{"launch URL, then one more",
                                 std::vector<std::string>{"pemvira://first"},
                                 std::nullopt,
                                 {{"pemvira://second"}},
                                 {"pemvira://first", "pemvira://second"}},
                      LaunchCase{"the query fails: silently none, later ones still arrive",
                                 std::vector<std::string>{"pemvira://lost"},
                                 "launch information unavailable",
                                 {{"pemvira://later"}},
                                 {"pemvira://later"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Startup, TheNavigationHookPassesAllowNavigationsAnswer) {
  Launch launch;
  launch.platform->while_running([&] {
    // The main window is created during run(), so its id can be looked up only from inside the
    // loop.
    const auto main = *launch.platform->window_id("main");
    EXPECT_TRUE(launch.platform->request_navigation(main, "https://app.pemvira.jp/settings"));
    EXPECT_FALSE(launch.platform->request_navigation(main, "https://elsewhere.example/"));
  });
  ASSERT_EQ(launch.run(), 0);
  // Only the two explicit requests are listed, so opening the window on the base URL did not go
  // through the hook in this run.
  EXPECT_EQ(
      launch.seen->navigations_asked,
      (std::vector<std::string>{"https://app.pemvira.jp/settings", "https://elsewhere.example/"}));
}

TEST(Startup, OnlyAFinishedLoadSetsPageEverLoadedAndNothingClearsIt) {
  // The flag is shared by the whole process, so an earlier test may have left it set.
  PAGE_EVER_LOADED.store(false);
  Launch launch;
  // One sample after each load event, expected as false, true, true: starting a load sets nothing,
  // finishing one sets the flag even on another origin, and a later start does not clear it.
  std::vector<bool> seen;
  launch.platform->while_running([&] {
    const auto main = *launch.platform->window_id("main");
    const auto flag = [&] { seen.push_back(PAGE_EVER_LOADED.load()); };
    launch.platform->report_load(main, shell::LoadEvent::started, "https://app.pemvira.jp/");
    flag();
    launch.platform->report_load(main, shell::LoadEvent::finished, "https://other.example/");
    flag();
    launch.platform->report_load(main, shell::LoadEvent::started, "https://app.pemvira.jp/x");
    flag();
  });
  ASSERT_EQ(launch.run(), 0);
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true}));
  // Leaves the flag clear for tests that run later in the same process.
  PAGE_EVER_LOADED.store(false);
}

TEST(Startup, TheProgramsOwnPartsServeTheProductionOriginAndTouchNoAudio) {
  auto platform = ScriptedPlatform::create();
  audio::SimulatedAudioSystem audio;
  // Switched on before start-up, so that the empty journal at the end covers the whole run.
  audio.keep_journal(true);
  // These three stay empty if the loop step never runs, which the assertion after the run catches
  // before they are read.
  std::optional<shell::testing::ScriptedReply> from_app;
  std::optional<shell::testing::ScriptedReply> from_elsewhere;
  std::optional<shell::testing::ScriptedReply> shell_command;
  platform->while_running([&] {
    const auto main = *platform->window_id("main");
    const std::string origin = build::PRODUCTION_ORIGIN;
    // The second argument is the address of the calling page. This one adds a path and a query to
    // the production origin, so the answer must depend on the origin and not on the complete
    // address.
    from_app =
        platform->call(main, origin + "/settings?client=desktop", "meeting_capture_supported");
    from_elsewhere = platform->call(main, "https://evil.example/", "meeting_capture_supported");
    // Even a page on the production origin is refused the shell's own commands.
    shell_command = platform->call(main, origin + "/", "app|name");
  });

  // The program's handler, watched: the three states are there when a command arrives.
  auto parts = desktop_parts(audio);
  bool states_registered = false;
  // The init capture copies the program's handler before the assignment replaces it. Calling
  // parts.command_handler from inside the wrapper instead would make it call itself.
  parts.command_handler = [&, handler = parts.command_handler](const shell::AppHandle& app,
                                                               const shell::Invocation& call) {
    // The null check on CaptureGeneration has to come before current(), and the && chain
    // guarantees that order. A generation of 0 shows that no capture has been counted yet.
    states_registered = app.try_state<PendingLogin>() != nullptr &&
                        app.try_state<MeetingCapture>() != nullptr &&
                        app.try_state<CaptureGeneration>() != nullptr &&
                        app.try_state<CaptureGeneration>()->current() == 0;
    return handler(app, call);
  };
  // The parts are moved in, but the wrapper still refers to locals of this test, which outlive the
  // call.
  ASSERT_EQ(run_startup(platform->backend(), std::move(parts), LoopEnd::return_status), 0);

  // Derived through the same functions as the program uses, so the check holds for whatever base
  // URL this build has.
  EXPECT_EQ(platform->windows().at(0).spec.url, main_window_url(app_base_url()).href());
  // Media capture goes to the production origin too, not to the base URL's.
  EXPECT_EQ(platform->windows().at(0).spec.media_capture_origin, build::PRODUCTION_ORIGIN);
  ASSERT_TRUE(from_app && from_elsewhere && shell_command);
  // The reply carries JSON text, so the boolean arrives as the string "true".
  EXPECT_EQ(*from_app, (shell::testing::ScriptedReply{shell::ReplyKind::resolve, "true"}));
  EXPECT_TRUE(states_registered);
  EXPECT_EQ(from_elsewhere->kind, shell::ReplyKind::reject_error);
  EXPECT_EQ(shell_command->kind, shell::ReplyKind::reject_error);
  // Start-up and the supported-check reach no audio call.
  EXPECT_TRUE(audio.journal().empty());
}

// Starts a capture, lets the loop end without stopping it, and counts the audio objects still
// alive at that moment. The count is taken inside on_loop_end because, once run_startup has
// returned, the application's state may be gone and its destruction could hide a missing release.
TEST(Startup, OnLinuxTheLoopsEndReleasesTheLiveCapture) {
  testing::LogSandbox sandbox;
  auto platform = ScriptedPlatform::create();
  audio::SimulatedAudioSystem audio;
  audio.set_default_input(audio.add_device("Mic", {1}));
  std::optional<shell::testing::ScriptedReply> started;
  platform->while_running([&] {
    started = platform->call(*platform->window_id("main"),
                             std::string(build::PRODUCTION_ORIGIN) + "/", "start_meeting_capture");
  });
  auto parts = desktop_parts(audio);
  // Stays empty if the hook is never called. An empty optional equals neither 0 nor 2, so the last
  // check then fails.
  std::optional<std::size_t> live_after_loop_end;
  // Read before the hook is replaced below, after which it would be true on every platform.
  const bool releases = static_cast<bool>(parts.on_loop_end);
  // Installed on every platform, so the count is also taken where the program has no hook of its
  // own.
  parts.on_loop_end = [&, release = parts.on_loop_end](const shell::AppHandle& app) {
    // Calling an empty std::function throws, so the program's hook is called only where there is
    // one.
    if (release) {
      release(app);
    }
    live_after_loop_end = audio.live_objects();  // the application still holds its state here
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run_startup(platform->backend(), std::move(parts), LoopEnd::return_status), 0);
  ::testing::internal::GetCapturedStderr();

  ASSERT_TRUE(started);
  EXPECT_EQ(started->kind, shell::ReplyKind::resolve) << started->json;
  // Ties the presence of the hook to the platform: Linux has one, the others leave it empty.
  EXPECT_EQ(releases, audio::kBuildPlatform == audio::Platform::linux_desktop);
  // With the release nothing is left. Without it the live capture still holds two audio objects at
  // this point.
  EXPECT_EQ(live_after_loop_end, releases ? 0u : 2u);
}

// The idle timer must not suspend a laptop that records a meeting nobody touches: the hold
// follows the capture slot, and goes with the page's web process.
TEST(Startup, TheSystemStaysAwakeExactlyWhileACaptureIsLive) {
  testing::LogSandbox sandbox;
  auto platform = ScriptedPlatform::create();
  audio::SimulatedAudioSystem audio;
  audio.set_default_input(audio.add_device("Mic", {1}));
  // An optional, so that it compares directly with awake_reason(), where an empty value means that
  // nothing keeps the system awake.
  const std::optional<std::string> held(kRecordingAwakeReason);
  struct Step {
    // A plain pointer is enough, because every label is a string literal.
    const char* what;
    std::optional<std::string> hold;
  };
  std::vector<Step> seen;
  platform->while_running([&] {
    const auto main = *platform->window_id("main");
    const std::string page = std::string(build::PRODUCTION_ORIGIN) + "/";
    // Samples the hold right after each action; the label ties the sample to its row in the
    // expected table.
    const auto note = [&](const char* what) { seen.push_back({what, platform->awake_reason()}); };
    note("launched");
    platform->call(main, page, "meeting_capture_supported");
    note("asked whether capture is supported");
    platform->call(main, page, "start_meeting_capture");
    note("started");
    // A repeated start finds the capture already live. The hold is not counted per start: the
    // single stop that follows releases it after two starts.
    platform->call(main, page, "start_meeting_capture");
    note("started again (the live capture answers)");
    platform->call(main, page, "stop_meeting_capture");
    note("stopped");
    platform->call(main, page, "start_meeting_capture");
    // No stop command comes from a page whose process has ended, so the end of the process itself
    // must release the hold.
    platform->end_web_process(main);
    note("the page's web process crashed");
    platform->call(main, page, "start_meeting_capture");
    note("the reloaded page started again");
    // Brings the hold back to empty first, so that a hold seen after the failing start could only
    // come from that start.
    platform->call(main, page, "stop_meeting_capture");
    audio.fail(audio::SimulatedAudioSystem::Call::create_process_tap,
               audio::kAudioHardwareUnspecifiedError);
    platform->call(main, page, "start_meeting_capture");
    note("a start that failed");
    // Without this the injected fault could also hit the next start, which has to succeed.
    audio.clear_faults();
    // Left live on purpose of the scenario: the loop ends with a capture running, and start-up
    // must still return 0.
    platform->call(main, page, "start_meeting_capture");
    note("started before quitting");
  });
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run_startup(platform->backend(), desktop_parts(audio), LoopEnd::return_status), 0);
  ::testing::internal::GetCapturedStderr();

  const std::vector<std::pair<const char*, std::optional<std::string>>> expected = {
      {"launched", std::nullopt},
      {"asked whether capture is supported", std::nullopt},
      {"started", held},
      {"started again (the live capture answers)", held},
      {"stopped", std::nullopt},
      {"the page's web process crashed", std::nullopt},
      {"the reloaded page started again", held},
      {"a start that failed", std::nullopt},
      {"started before quitting", held},
  };
  // Both lists are indexed together below, so unequal lengths have to stop the test here.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Converting one side to std::string makes this compare the text; two const char* values would
    // compare addresses.
    EXPECT_EQ(seen[i].what, std::string(expected[i].first));
    EXPECT_EQ(seen[i].hold, expected[i].second) << seen[i].what;
  }
}

}  // namespace
}  // namespace pemvira::app
