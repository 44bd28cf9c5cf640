// The command bridge: who may call, and what reaches the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_test_app.hpp"

namespace pemvira::shell::test {
namespace {

using testing::local_page_url;
using testing::ScriptedReply;

// Starts the application and opens two windows. The test grants name "main" only, so "side" serves
// as a caller without rights. call() plays a page in the given window sending a command and
// returns the reply, if one came.
class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
    // application that did not start.
    ASSERT_EQ(t.start(), 0);
    main = t.open_window("main");
    side = t.open_window("side");
  }
  std::optional<ScriptedReply> call(WindowId window, const std::string& page,
                                    const std::string& command,
                                    const std::string& arguments = "{}") {
    return t.platform->call(window, page, command, arguments);
  }

  TestApp t;
  // Both ids stay 0 until SetUp has opened the windows.
  WindowId main = 0;
  WindowId side = 0;
};

struct RefusedCase {
  const char* what;
  // Chooses the calling window by flag, as the ids do not exist yet when the table of cases is
  // written.
  bool main_window;  // false: window "side"
  const char* page;
  const char* command;
};

TEST_F(Bridge, RefusedCallsReachNoHandler) {
  const RefusedCase cases[] = {
      {"no committed document", true, "", "greet"},
      {"document URL does not parse", true, "https://[bad", "greet"},
      {"relative document URL", true, "/meetings", "greet"},
      {"other origin", true, "https://evil.example/", "greet"},
      {"production host over http", true, "http://app.example/", "greet"},
      {"production host on another port", true, "https://app.example:8443/", "greet"},
      {"look-alike host", true, "https://app.example.evil.example/", "greet"},
      {"granted window pattern is main only", false, REMOTE_PAGE, "greet"},
      {"local page of another window", false, "pemvira-app://localhost/index.html", "greet"},
      {"local scheme on another host is remote", true, "pemvira-app://evil/index.html", "greet"},
      {"shell command from the web application", true, REMOTE_PAGE, "app|name"},
      {"opener from the web application", true, REMOTE_PAGE, "opener|open_url"},
      {"URL-scheme query from the web application", true, REMOTE_PAGE, "url_scheme|get_current"},
      {"events from the web application", true, REMOTE_PAGE, "event|listen"},
      {"command without any grant", true, "pemvira-app://localhost/index.html", "nope"},
  };
  for (const auto& c : cases) {
    // The arguments carry both a url and an event, so the opener and event commands cannot be
    // turned down for lack of one. What is left to refuse them is the permission check.
    auto reply = call(c.main_window ? main : side, c.page, c.command,
                      R"({"url":"https://example.com/","event":"x"})");
    ASSERT_TRUE(reply) << c.what;
    EXPECT_EQ(reply->kind, ReplyKind::reject_error) << c.what;
    // The command name is part of the message, as in "command greet refused: "; the reason after
    // it differs from case to case and is not compared.
    EXPECT_TRUE(reply->json.starts_with(std::string("command ") + c.command + " refused: "))
        << c.what << ": " << reply->json;
  }
  // Checked once after the loop: over all cases together no handler ran and nothing was launched.
  EXPECT_EQ(t.calls->count, 0);
  EXPECT_TRUE(t.platform->launches().empty());
}

TEST_F(Bridge, ACallFromAWindowTheShellDoesNotKnowIsRefused) {
  // The page and command would be admitted from "main", so the unknown window id alone causes the
  // refusal.
  auto reply = call(999, REMOTE_PAGE, "greet");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->json, "command greet refused: the calling window is unknown");
}

// The two kinds of rejection stay apart: reject_value carries the failure a command returned
// itself, reject_error a message from the bridge.
TEST_F(Bridge, AnswersReachThePageExactlyAsTheCommandWroteThem) {
  for (const std::string& page : {std::string(REMOTE_PAGE), local_page_url()}) {
    EXPECT_EQ(call(main, page, "greet"), (ScriptedReply{ReplyKind::resolve, GREETING}));
    EXPECT_EQ(call(main, page, "fail"), (ScriptedReply{ReplyKind::reject_value, FAILURE}));
  }
  // Two pages times two commands makes 4, so a call that ends in failure is counted as well.
  EXPECT_EQ(t.calls->count, 4);
}

TEST_F(Bridge, TheHandlerSeesArgumentsWindowAndTheGrantsThatAdmittedTheCall) {
  ASSERT_TRUE(call(main, "https://app.example/", "greet", R"({"b":1,"a":"x"})"));
  EXPECT_EQ(t.calls->last_window, "main");
  // The page sent b before a. The handler sees the keys sorted, since it gets parsed JSON and not
  // the page's own text.
  EXPECT_EQ(t.calls->last_arguments, R"({"a":"x","b":1})");
  EXPECT_EQ(t.calls->last_grants, 1u);
  // No arguments at all count as an empty object.
  ASSERT_TRUE(call(main, "https://app.example/", "greet", ""));
  EXPECT_EQ(t.calls->last_arguments, "{}");
}

// "unhandled" has a grant but no handler, so the answer is "not found" where a missing grant would
// say "refused". Arguments that do not parse are turned down before the handler is called.
TEST_F(Bridge, AdmittedButUnknownCommandsAndBadArgumentsAreErrors) {
  EXPECT_EQ(call(main, REMOTE_PAGE, "unhandled"),
            (ScriptedReply{ReplyKind::reject_error, "command unhandled not found"}));
  EXPECT_EQ(call(main, REMOTE_PAGE, "greet", "{not json"),
            (ScriptedReply{ReplyKind::reject_error,
                           "command greet refused: the arguments are not valid JSON"}));
}

TEST_F(Bridge, TheShellsOwnCommandsAnswerLocalPages) {
  const std::string page = local_page_url();
  t.platform->set_inner_size(main, Size{1000, 700.5});
  EXPECT_EQ(call(main, page, "app|name"), (ScriptedReply{ReplyKind::resolve, R"("PEMVIRA")"}));
  EXPECT_EQ(call(main, page, "app|version"), (ScriptedReply{ReplyKind::resolve, R"("1.2.3")"}));
  // The sizes are floating-point numbers, so 1000 is written as 1000.0, and the keys come out in
  // sorted order.
  EXPECT_EQ(call(main, page, "window|inner_size"),
            (ScriptedReply{ReplyKind::resolve, R"({"height":700.5,"width":1000.0})"}));
  // Before any URL has been delivered the answer is null, not an empty list; after the delivery
  // below it is a list.
  EXPECT_EQ(call(main, page, "url_scheme|get_current"),
            (ScriptedReply{ReplyKind::resolve, "null"}));
  t.platform->deliver_urls({"pemvira://callback?code=1"});
  EXPECT_EQ(call(main, page, "url_scheme|get_current"),
            (ScriptedReply{ReplyKind::resolve, R"(["pemvira://callback?code=1"])"}));
  auto listen = call(main, page, "event|listen", R"({"event":"update"})");
  ASSERT_TRUE(listen);
  EXPECT_EQ(listen->kind, ReplyKind::resolve);
  EXPECT_EQ(call(main, page, "event|unlisten", R"({"event":"update","eventId":1})"),
            (ScriptedReply{ReplyKind::resolve, "null"}));
  // The failure comes as a reject_value, so the call passed the permission check and it was the
  // command that failed.
  EXPECT_EQ(call(main, page, "opener|reveal_item_in_dir", R"({"path":"/tmp"})")->kind,
            ReplyKind::reject_value);
  // The handlers counted here are the test's own; the shell answers these commands without them.
  EXPECT_EQ(t.calls->count, 0);
}

struct OpenerCase {
  const char* url;
  bool opened;
};

// Each call is admitted as a command, and only then is the address held against the scope. An
// address outside it is therefore the command's own failure value and not a refusal by the bridge.
TEST_F(Bridge, TheOpenerOpensOnlyAddressesInItsScope) {
  const OpenerCase cases[] = {
      {"https://example.com/a?b=c", true},  {"mailto:someone@example.com", true},
      {"http://example.com/", false},  // not in this table's scope
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false},
      {"pemvira://callback?code=1", false}, {"not a url", false},
  };
  for (const auto& c : cases) {
    // Built as a JSON object so that the address is escaped properly, whatever characters it
    // holds.
    nlohmann::json arguments{{"url", c.url}};
    auto reply = call(main, local_page_url(), "opener|open_url", arguments.dump());
    ASSERT_TRUE(reply) << c.url;
    if (c.opened) {
      EXPECT_EQ(*reply, (ScriptedReply{ReplyKind::resolve, "null"})) << c.url;
    } else {
      EXPECT_EQ(reply->kind, ReplyKind::reject_value) << c.url;
    }
  }
  // The platform's record is compared as a whole, so a refused address that was opened all the
  // same would show up here.
  EXPECT_EQ(t.platform->opened_urls(),
            (std::vector<std::string>{"https://example.com/a?b=c", "mailto:someone@example.com"}));
}

TEST_F(Bridge, OpenerFailuresAndMissingArgumentsAreTheCommandsFailureValue) {
  t.platform->fail_open("no default browser");
  // The platform's message becomes a JSON string, hence the quotes inside the expected value.
  EXPECT_EQ(call(main, local_page_url(), "opener|open_url", R"({"url":"https://example.com/"})"),
            (ScriptedReply{ReplyKind::reject_value, R"("no default browser")"}));
  EXPECT_EQ(call(main, local_page_url(), "opener|open_url", R"({})")->kind,
            ReplyKind::reject_value);
  // Neither the failed attempt nor the call without a url is recorded as opened.
  EXPECT_TRUE(t.platform->opened_urls().empty());
}

// The builder gets no facilities and no commands. The configuration still grants the commands, so
// the calls pass the permission check and end at "not found" for want of a handler.
TEST(BridgeFacilities, CommandsOfFacilitiesThatWereNotRegisteredDoNotExist) {
  auto platform = ScriptedPlatform::create();
  Builder builder(platform->backend());
  auto app = builder.build(test_config());
  ASSERT_TRUE(app);
  // An empty callback is enough here, as no run events are looked at.
  ASSERT_EQ(app->run_return({}), 0);
  ASSERT_TRUE(WindowBuilder(app->handle(), "main", *web::Url::parse("https://a.example/")).build());
  // The dereference depends on the window having been built, which the line above asserts.
  const WindowId main = *platform->window_id("main");
  for (const char* command : {"opener|open_url", "url_scheme|get_current", "greet"}) {
    auto reply = platform->call(main, testing::local_page_url(), command,
                                R"({"url":"https://example.com/"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (ScriptedReply{ReplyKind::reject_error,
                                     std::string("command ") + command + " not found"}));
  }
  EXPECT_TRUE(platform->launches().empty());
}

}  // namespace
}  // namespace pemvira::shell::test
