/*
 * Follows a sign-in from the intercepted start address, through the browser launch and the
 * callback URL, to the exchange address loaded in the main web view. The tests act on a scripted
 * application and read back its recorded launches and navigations. The challenge is taken from the
 * launch and the verifier from the exchange, and code_challenge must map the second to the first,
 * which shows which start an exchange belongs to. Around that road the tests check where the
 * verifier may appear, how the pending sign-in is replaced and consumed, how the code is decoded,
 * and what happens when a step fails.
 */
#include "main/sign_in.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "main/pending_login.hpp"
#include "main/pkce.hpp"
#include "pemvira/build_settings.hpp"
#include "sign_in_scripted_app.hpp"

namespace pemvira::app {
namespace {

using testing::FreshFlags;
using testing::ScriptedApp;

constexpr std::string_view LOGIN = "https://app.pemvira.jp/api/auth/cognito/login";
constexpr std::string_view EXCHANGE = "https://app.pemvira.jp/api/auth/desktop/exchange?code=";
// The order is part of the check: the helper below compares this text literally and takes
// everything after it as the challenge.
constexpr std::string_view CHALLENGE_PAIR = "client=desktop&app_challenge=";

class SignIn : public FreshFlags {
 protected:
  void SetUp() override {
    FreshFlags::SetUp();
    if (std::string_view(build::APP_URL) != "https://app.pemvira.jp") {
      // A skip in SetUp keeps the test body from running, also in the parameterised suites derived
      // from this class. The addresses above are literals and would not match another build.
      GTEST_SKIP() << "written for the default web application";
    }
  }
};

// The challenge that the latest launch of the default handler carried, after checking that the
// launch was the sign-in start URL for `login` (with the two pairs last).
std::string challenge_of_last_launch(const ScriptedApp& app, std::string_view login) {
  const auto launches = app.launches();
  if (launches.empty()) {
    ADD_FAILURE() << "nothing was opened";
    return {};
  }
  const std::string& last = launches.back();
  // The pairs join an existing query with '&' and otherwise open one with '?': LOGIN alone gives
  // ...login?client=desktop&app_challenge=, while LOGIN with ?return_to=%2Fmeetings gives
  // ...%2Fmeetings&client=desktop&app_challenge=.
  const std::string prefix = std::string(login) +
                             (login.find('?') == std::string_view::npos ? "?" : "&") +
                             std::string(CHALLENGE_PAIR);
  EXPECT_TRUE(last.starts_with(prefix)) << last;
  // A challenge has the same length as a verifier, so one constant serves for both.
  EXPECT_EQ(last.size(), prefix.size() + VERIFIER_LENGTH) << last;
  // The EXPECTs above do not leave the function, so the offset is clamped: with a launch shorter
  // than the prefix, substr would otherwise throw std::out_of_range.
  return last.substr(std::min(prefix.size(), last.size()));
}

// The verifier of an exchange navigation for `encoded_code`, after checking its shape.
std::string verifier_of_exchange(std::string_view navigation, std::string_view encoded_code) {
  const std::string prefix = std::string(EXCHANGE) + std::string(encoded_code) + "&verifier=";
  EXPECT_TRUE(navigation.starts_with(prefix)) << navigation;
  EXPECT_EQ(navigation.size(), prefix.size() + VERIFIER_LENGTH) << navigation;
  return std::string(navigation.substr(std::min(prefix.size(), navigation.size())));
}

// Asking uses up the answer: take() removes the verifier, so a callback delivered after this finds
// nothing pending. Call it once, at the end of a test. The outer has_value tells whether take()
// itself worked, the inner one whether a verifier was there.
bool still_pending(ScriptedApp& app) {
  auto taken = app.pending().take();
  return taken.has_value() && taken->has_value();
}

// --- The road of a sign-in ---

struct RoadRecord {
  std::string challenge;
  std::string exchange;
  std::string verifier;
};

// The page asks for the sign-in start; the browser comes back with a code; the exchange runs on
// the main thread.
RoadRecord walk_the_sign_in_road(ScriptedApp& app) {
  RoadRecord record;
  // Dispatched tasks now wait for run_pending_tasks, which lets the checks below tell work done
  // inside the callback from work handed to the main thread.
  app.platform().set_dispatch_mode(shell::testing::DispatchMode::queued);
  const std::string login = std::string(LOGIN) + "?return_to=%2Fmeetings";
  // False because the web view must not follow the address itself; it goes to the browser instead.
  EXPECT_FALSE(app.request_navigation(login));
  record.challenge = challenge_of_last_launch(app, login);
  EXPECT_TRUE(app.main_navigations().empty());

  app.deliver("pemvira://auth/callback?code=abc123&state=s1");
  EXPECT_TRUE(app.main_navigations().empty()) << "the web view was used off the main thread";
  EXPECT_TRUE(app.platform().focus_calls().empty());
  // Navigation and focus share a single task, so one run completes the exchange.
  EXPECT_EQ(app.platform().run_pending_tasks(), 1u);

  const auto navigations = app.main_navigations();
  EXPECT_EQ(navigations.size(), 1u);
  // EXPECT_EQ does not stop the function, so front() needs its own guard against an empty list.
  if (!navigations.empty()) {
    record.exchange = navigations.front();
    record.verifier = verifier_of_exchange(record.exchange, "abc123");
  }
  return record;
}

TEST_F(SignIn, RoadFromTheInterceptedNavigationToTheFocusedExchange) {
  ScriptedApp app;
  const auto road = walk_the_sign_in_road(app);

  // Ties the two ends together: the verifier sent to the exchange is the one whose challenge the
  // browser was given.
  EXPECT_EQ(code_challenge(road.verifier), road.challenge);
  const auto main = app.platform().window_id("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(app.platform().focus_calls(),
            (std::vector<shell::testing::ScriptedFocus>{{*main, true}}));
  EXPECT_FALSE(still_pending(app));
  // The exchange address itself stays in the window.
  EXPECT_TRUE(app.request_navigation(road.exchange));
  // Still the one launch from the sign-in start, so the exchange address was not passed on to the
  // browser.
  EXPECT_EQ(app.launches().size(), 1u);
}

// Redirects standard output and standard error (the descriptors, so that every writer is caught)
// into a file while it lives.
class CapturedOutput {
 public:
  explicit CapturedOutput(const std::filesystem::path& file) : file_(file) {
    // Text buffered before this point belongs to the real output and would otherwise land in the
    // file.
    flush_all();
    saved_out_ = ::dup(STDOUT_FILENO);
    saved_err_ = ::dup(STDERR_FILENO);
    // Both descriptors are pointed at this one open file and share its offset, so output and
    // errors follow each other instead of overwriting.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  // Covers a scope left without finish(); after finish() it does nothing.
  ~CapturedOutput() { restore(); }

  std::string finish() {
    // Has to come before the read, because restoring flushes what is still buffered into the file.
    restore();
    std::ifstream in(file_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static void flush_all() {
    std::cout.flush();
    std::cerr.flush();
    // A null argument flushes all open C output streams.
    std::fflush(nullptr);
  }
  void restore() {
    // A negative descriptor means the output was already restored, which makes a second call
    // harmless.
    if (saved_out_ < 0) {
      return;
    }
    // Flushed while the descriptors still point at the file; after the dup2 calls the remainder
    // would go to the real output.
    flush_all();
    ::dup2(saved_out_, STDOUT_FILENO);
    ::dup2(saved_err_, STDERR_FILENO);
    ::close(saved_out_);
    ::close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

  std::filesystem::path file_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Points the home, XDG and temporary folders and the working directory at a fresh folder while it
// lives.
class ScratchHome {
 public:
  ScratchHome() {
    // Resolved before the loop below repoints TMPDIR. mkdtemp writes the chosen name over the X
    // characters, so the pattern must be a modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "pemvira-sign-in-XXXXXX");
    root_ = ::mkdtemp(pattern.data());
    old_cwd_ = std::filesystem::current_path();
    for (const char* name : VARIABLES) {
      const char* value = std::getenv(name);
      // Remembers unset apart from empty, so that the destructor can remove a variable that did
      // not exist before.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      ::setenv(name, root_.c_str(), 1);
    }
    std::filesystem::current_path(root_);
  }
  ~ScratchHome() {
    // Leaves the folder before it is deleted, so the process does not end up in a working
    // directory that is gone.
    std::filesystem::current_path(old_cwd_);
    for (const auto& [name, value] : saved_) {
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }
    std::filesystem::remove_all(root_);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  static constexpr const char* VARIABLES[] = {"HOME",           "TMPDIR",         "XDG_STATE_HOME",
                                              "XDG_DATA_HOME",  "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                              "XDG_RUNTIME_DIR"};
  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SignIn, TheVerifierReachesNothingButTheExchangeNavigation) {
  // Worked out before ScratchHome changes TMPDIR, so the file lies outside the scratch folder and
  // is not picked up by the search through it. The process id keeps parallel runs apart.
  const auto capture_file = std::filesystem::temp_directory_path() /
                            ("pemvira-sign-in-output-" + std::to_string(::getpid()));
  RoadRecord road;
  std::string output;
  std::vector<std::string> launches;
  std::vector<std::string> written;
  {
    // Declared before the capture, so the output is restored first and the folder is removed last.
    ScratchHome home;
    CapturedOutput captured(capture_file);
    {
      // The application is destroyed inside the capture, so anything it prints or writes while
      // shutting down is searched too.
      ScriptedApp app;
      road = walk_the_sign_in_road(app);
      launches = app.launches();
    }
    output = captured.finish();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root())) {
      if (entry.is_regular_file()) {
        written.push_back(read_all(entry.path()));
      }
    }
  }
  std::filesystem::remove(capture_file);

  // Guards the searches below: an empty verifier would be found at position 0 of each text and
  // give misleading failures.
  ASSERT_EQ(road.verifier.size(), VERIFIER_LENGTH);
  EXPECT_EQ(output.find(road.verifier), std::string::npos) << "printed: " << output;
  for (const auto& text : written) {
    EXPECT_EQ(text.find(road.verifier), std::string::npos) << "written to a file";
  }
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].find(road.verifier), std::string::npos);
  // The counterpart of the check above: the browser does receive the challenge, which may be
  // public, but not the verifier.
  EXPECT_NE(launches[0].find(road.challenge), std::string::npos);
}

// --- PendingLogin: one sign-in at a time ---

struct PendingCase {
  const char* name;
  // s: a sign-in start; c: a callback with a code; n: a callback without one; o: a URL of another
  // scheme carrying a code.
  const char* events;
  // One digit per delivered URL: the start (1-based) whose verifier was exchanged, 0 for none.
  const char* exchanged;
};

void PrintTo(const PendingCase& c, std::ostream* os) {
  *os << c.name;
}

class PendingLoginTransitions : public SignIn, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingLoginTransitions, ExchangeTheVerifierOfTheLatestStartOnce) {
  const auto& c = GetParam();
  ScriptedApp app;
  std::vector<std::string> challenges;
  std::string exchanged;
  for (const char event : std::string_view(c.events)) {
    if (event == 's') {
      EXPECT_FALSE(start_login(app.handle(), *web::Url::parse(LOGIN)));
      // Position i holds the challenge of start i + 1, which is how an exchange is traced back to
      // its start.
      challenges.push_back(challenge_of_last_launch(app, LOGIN));
      continue;
    }
    const auto before = app.main_navigations().size();
    app.deliver(event == 'c'   ? "pemvira://auth/callback?code=xyz"
                : event == 'n' ? "pemvira://auth/callback?error=access_denied"
                               : "https://app.pemvira.jp/auth/callback?code=xyz");
    const auto navigations = app.main_navigations();
    // No new navigation means that this URL triggered no exchange, recorded as 0.
    if (navigations.size() == before) {
      exchanged += '0';
      continue;
    }
    ASSERT_EQ(navigations.size(), before + 1);
    const auto challenge = code_challenge(verifier_of_exchange(navigations.back(), "xyz"));
    // Remains if the verifier matches none of the starts, and then the comparison at the end
    // fails.
    char which = '?';
    for (std::size_t i = 0; i < challenges.size(); ++i) {
      if (challenges[i] == challenge) {
        // Index 0 becomes '1'. One character per URL limits a case to nine starts.
        which = static_cast<char>('1' + i);
      }
    }
    exchanged += which;
  }
  EXPECT_EQ(exchanged, c.exchanged);
}

// Two cases traced: "snc" starts, gets a callback without a code, which gives 0 and leaves the
// verifier in place, then one with a code, which gives 1, so "01". "scc" exchanges start 1 and
// finds nothing left for the repeat, so "10".
INSTANTIATE_TEST_SUITE_P(
    Cases, PendingLoginTransitions,
    ::testing::Values(PendingCase{"callback_with_nothing_pending", "c", "0"},
                      PendingCase{"start_then_callback", "sc", "1"},
                      PendingCase{"newer_start_replaces_the_older", "ssc", "2"},
                      PendingCase{"callback_without_code_keeps_it_pending", "snc", "01"},
                      PendingCase{"other_scheme_keeps_it_pending", "soc", "01"},
                      PendingCase{"same_callback_twice", "scc", "10"},
                      PendingCase{"each_start_its_own_exchange", "scsc", "12"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What the callback carries to the exchange ---

struct CallbackCase {
  const char* callback;
  const char* encoded_code;  // as sent to the exchange path; nullptr: no exchange
};

void PrintTo(const CallbackCase& c, std::ostream* os) {
  *os << c.callback;
}

class CallbackDecoding : public SignIn, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(CallbackDecoding, SendsTheDecodedCodeReEncoded) {
  const auto& c = GetParam();
  ScriptedApp app;
  start_login(app.handle(), *web::Url::parse(LOGIN));
  const auto challenge = challenge_of_last_launch(app, LOGIN);
  auto callback = web::Url::parse(c.callback);
  ASSERT_TRUE(callback.has_value()) << callback.error().message;

  // Called directly instead of through deliver(), so it is handle_callback itself that has to turn
  // away foreign schemes.
  handle_callback(app.handle(), *callback);

  const auto navigations = app.main_navigations();
  if (c.encoded_code == nullptr) {
    EXPECT_TRUE(navigations.empty()) << navigations.front();
    // A callback that leads to no exchange must not use up the verifier, or the real callback
    // arriving later would fail.
    EXPECT_TRUE(still_pending(app));
    return;
  }
  ASSERT_EQ(navigations.size(), 1u);
  EXPECT_EQ(code_challenge(verifier_of_exchange(navigations[0], c.encoded_code)), challenge);
}

// An empty code still counts as a code and is exchanged, unlike a missing one, which is why the
// table keeps "" and nullptr apart. The name is compared after unescaping, so c%6Fde matches, but
// in full and with its case, so Code and codes do not. The first of two codes is used, and a
// fragment is not searched.
INSTANTIATE_TEST_SUITE_P(
    Cases, CallbackDecoding,
    ::testing::Values(
        CallbackCase{"pemvira://auth/callback?code=abc123", "abc123"},
        // An escaped '+' is a '+', escaped again; a bare '+' is a space, sent as '+'.
        CallbackCase{"pemvira://auth/callback?code=a%2Bb", "a%2Bb"},
        CallbackCase{"pemvira://auth/callback?code=a+b", "a+b"},
        CallbackCase{"pemvira://auth/callback?code=a%26b%3Dc", "a%26b%3Dc"},
        CallbackCase{"pemvira://auth/callback?code=%E3%81%82", "%E3%81%82"},
        CallbackCase{"pemvira://auth/callback?code=", ""},
        CallbackCase{"pemvira://auth/callback?code", ""},
        CallbackCase{"pemvira://auth/callback?state=s&code=first&code=second", "first"},
        CallbackCase{"pemvira://auth/callback?c%6Fde=named-by-escape", "named-by-escape"},
        // The scheme is lowered by the parser; host and path do not matter.
        CallbackCase{"PEMVIRA://auth/callback?code=upper", "upper"},
        CallbackCase{"pemvira://somewhere/else/entirely?code=abc", "abc"},
        CallbackCase{"pemvira:done?code=abc", "abc"},
        // No code, or not this program's scheme: nothing happens and the sign-in stays pending.
        CallbackCase{"pemvira://auth/callback?error=access_denied", nullptr},
        CallbackCase{"pemvira://auth/callback", nullptr},
        CallbackCase{"pemvira://auth/callback?Code=abc&codes=abc", nullptr},
        CallbackCase{"pemvira://auth/callback#code=abc", nullptr},
        CallbackCase{"https://app.pemvira.jp/auth/callback?code=abc", nullptr},
        CallbackCase{"pemvira-dev://auth/callback?code=abc", nullptr}));

// --- Failures along the road are ignored ---

TEST_F(SignIn, AFailedBrowserLaunchLeavesTheSignInPending) {
  ScriptedApp app;
  app.platform().fail_open("no default browser");
  EXPECT_FALSE(app.request_navigation(LOGIN));
  // The failed attempt is recorded as well, so this shows that the launch was tried.
  EXPECT_EQ(app.launches().size(), 1u);
  // The verifier stays remembered despite the failed launch, so a callback that arrives anyway
  // completes the sign-in.
  app.deliver("pemvira://auth/callback?code=abc");
  ASSERT_EQ(app.main_navigations().size(), 1u);
  // Called for its checks of prefix and length; the returned verifier is not needed.
  verifier_of_exchange(app.main_navigations()[0], "abc");
}

TEST_F(SignIn, ACallbackWithoutAMainWindowStillConsumesTheVerifier) {
  ScriptedApp app(/*with_main_window=*/false);
  start_login(app.handle(), *web::Url::parse(LOGIN));
  app.deliver("pemvira://auth/callback?code=abc");
  EXPECT_FALSE(still_pending(app));
  // Without a window there is nothing to navigate, so no task is queued at all.
  EXPECT_EQ(app.platform().dispatched_tasks(), 0u);
}

TEST_F(SignIn, ARefusedDispatchStillConsumesTheVerifier) {
  ScriptedApp app;
  start_login(app.handle(), *web::Url::parse(LOGIN));
  app.platform().fail_dispatch(true);
  app.deliver("pemvira://auth/callback?code=abc");
  // The verifier is taken before the task is handed over and is not put back on refusal, so the
  // user has to start a new sign-in.
  EXPECT_FALSE(still_pending(app));
  EXPECT_TRUE(app.main_navigations().empty());
  EXPECT_TRUE(app.platform().focus_calls().empty());
}

TEST_F(SignIn, AFailedExchangeNavigationStillFocusesTheWindow) {
  ScriptedApp app;
  start_login(app.handle(), *web::Url::parse(LOGIN));
  app.platform().fail_navigate("web view gone");
  // Focus fails as well, to show that neither error stops the task or reaches the caller.
  app.platform().fail_focus("cannot activate");
  app.deliver("pemvira://auth/callback?code=abc");
  ASSERT_EQ(app.platform().navigations().size(), 1u);
  EXPECT_FALSE(app.platform().navigations()[0].succeeded);
  // Focus was attempted after the navigation had failed, so the steps of the task do not depend on
  // each other's success.
  ASSERT_EQ(app.platform().focus_calls().size(), 1u);
  EXPECT_FALSE(app.platform().focus_calls()[0].succeeded);
}

}  // namespace
}  // namespace pemvira::app
