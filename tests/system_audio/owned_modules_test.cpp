// The owner of the Linux device's modules against a simulated sound server: it releases them
// newest role first, never unloads a module that is not its own (module numbers are reused), and
// leaves the server as it found it when a build fails midway or the server stops answering.
#include "system_audio/pulse/owned_modules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "simulated_module_host.hpp"

namespace pemvira::testing {
namespace {

using audio::pulse::Clock;
using audio::pulse::Fault;
using audio::pulse::ModuleInfo;
using audio::pulse::ModuleRole;
using audio::pulse::OwnedModules;
using audio::pulse::RoleLoad;
using audio::pulse::RoleSet;
using Request = SimulatedModuleHost::Request;

// The device's modules are named after this: the tap source's name is derived from it, and a
// loopback test below searches for it followed by ".mic".
constexpr char kUid[] = "jp.pemvira.desktop.meeting-capture";

// An absolute point in time, computed at each call, so every load, listing or release gets its own
// two seconds rather than what an earlier one left.
audio::pulse::Deadline soon() {
  return Clock::now() + std::chrono::seconds(2);
}

// The tap and every module of a device with a microphone and the echo canceller, in build order.
std::vector<RoleLoad> graph() {
  // The microphone and the voice stage are both set so that the plan yields their modules too; a
  // full release is compared with RoleSet::all(), which needs each role to be in this list.
  audio::pulse::DevicePlan plan;
  plan.device_uid = kUid;
  plan.device_name = "PEMVIRA 会議録音";
  plan.tap_name = audio::pulse::tap_source_name(kUid);
  plan.microphone = "fakemic";
  plan.voice_stage = true;
  std::vector<RoleLoad> loads = {
      {ModuleRole::tap, audio::pulse::tap_module(plan.tap_name, "speakers.monitor")}};
  // The tap stays in front of the device's modules. The order matters to the tests: the reverse of
  // this list is the expected unload order, and fault positions and graph()[4] count along it.
  for (RoleLoad& load : audio::pulse::device_modules(plan)) {
    loads.push_back(std::move(load));
  }
  return loads;
}

std::vector<ModuleRole> roles_of(const std::vector<RoleLoad>& loads) {
  std::vector<ModuleRole> roles;
  for (const RoleLoad& load : loads) {
    roles.push_back(load.role);
  }
  return roles;
}

class OwnedModulesTest : public ::testing::Test {
 protected:
  // A module loaded by somebody else, there before the owner's. Every count of loaded modules
  // below includes it, and no release may take it.
  void SetUp() override { foreign_ = server_.add("module-null-sink", "sink_name=speakers"); }

  // Loads the graph in build order, up to the first load that fails.
  void build(OwnedModules& modules) {
    // A failed load ends the build without failing the test, since some tests provoke it. They
    // check what is held afterwards.
    for (const RoleLoad& load : graph()) {
      if (!modules.load(load.role, load.load, soon())) {
        return;
      }
    }
  }

  // The roles of the modules the journal's successful unloads took, in order, read against what
  // the server held at `held`.
  std::vector<ModuleRole> unloaded_roles(const std::vector<ModuleInfo>& held) const {
    // The server's journal knows numbers, not roles, so each number is looked up in `held` and its
    // module matched to the graph. `held` has to be taken before the release, because an unloaded
    // module is no longer in the server's list.
    std::vector<ModuleRole> roles;
    for (const std::string& line : server_.journal()) {
      if (!line.starts_with("unload ") || line.ends_with("failed")) {
        continue;
      }
      // Skips the seven characters of "unload ", so "unload 12" gives 12.
      const auto index = static_cast<std::uint32_t>(std::stoul(line.substr(7)));
      const auto module = std::ranges::find(held, index, &ModuleInfo::index);
      const auto loads = graph();
      // Name and arguments together identify the role, as two loopbacks share a module name. The
      // other client's sink matches nothing in the graph, so unloading it fails the expectation
      // below.
      const auto load = std::ranges::find_if(loads, [&](const RoleLoad& candidate) {
        return candidate.load.module == module->name &&
               candidate.load.arguments == module->arguments;
      });
      EXPECT_NE(load, loads.end()) << "not ours: " << module->name << " " << module->arguments;
      if (load != loads.end()) {
        roles.push_back(load->role);
      }
    }
    return roles;
  }

  // True when the server holds the other client's module alone.
  bool only_foreign_left() const {
    // The number is compared as well as the count: a release that took the other client's module
    // and left one of its own would also leave one.
    const auto left = server_.loaded();
    return left.size() == 1 && left.front().index == foreign_;
  }

  SimulatedModuleHost server_;
  std::uint32_t foreign_ = 0;
};

TEST_F(OwnedModulesTest, ReleasedNewestRoleFirstAndWhenTheValueGoes) {
  std::vector<ModuleRole> newest_first = roles_of(graph());
  std::ranges::reverse(newest_first);
  // The second pass makes no release call, so the unloads must come from the destructor at the end
  // of the inner scope. In the first pass the destructor runs too, and a repeated unload would
  // show up as an extra role.
  for (const bool explicit_release : {true, false}) {
    SCOPED_TRACE(explicit_release ? "released" : "gone");
    std::vector<ModuleInfo> held;
    {
      OwnedModules modules(server_);
      build(modules);
      held = server_.loaded();
      ASSERT_EQ(held.size(), graph().size() + 1);
      server_.clear_journal();
      if (explicit_release) {
        auto released = modules.release(RoleSet::all(), soon());
        ASSERT_TRUE(released);
        EXPECT_EQ(*released, RoleSet::all());
        EXPECT_FALSE(modules.holds(ModuleRole::tap));
      }
    }
    EXPECT_EQ(unloaded_roles(held), newest_first);
    EXPECT_TRUE(only_foreign_left());
  }
}

TEST_F(OwnedModulesTest, AModuleThatWentIsLetGoAndItsNumberNeverUnloadsAnotherClientsModule) {
  OwnedModules modules(server_);
  build(modules);
  const auto held = server_.loaded();
  // The space after ".mic" ends the source's name, so a longer name that begins the same way does
  // not match.
  const auto loopback = std::ranges::find_if(held, [](const ModuleInfo& module) {
    return module.name == "module-loopback" &&
           module.arguments.find("source=" + std::string(kUid) + ".mic ") != std::string::npos;
  });
  ASSERT_NE(loopback, held.end());
  // Its microphone went and took it along; another client's module got its number.
  server_.remove(loopback->index);
  // The same module name with other arguments, so neither the number nor the name tells it from
  // the owner's loopback. The assertion below makes sure the number really was reused; otherwise
  // the test would prove nothing.
  const std::uint32_t newcomer = server_.add("module-loopback", "source=othermic sink=speakers");
  ASSERT_EQ(newcomer, loopback->index);

  auto listed = modules.listed(soon());
  ASSERT_TRUE(listed);
  EXPECT_FALSE(listed->contains(ModuleRole::microphone_loopback));
  EXPECT_TRUE(listed->contains(ModuleRole::microphone_stage));

  server_.clear_journal();
  auto released = modules.release(RoleSet::all(), soon());
  ASSERT_TRUE(released);
  // A module that had already gone does not make the release fail. It is missing from the set of
  // released roles, and the owner stops holding it.
  EXPECT_FALSE(released->contains(ModuleRole::microphone_loopback));
  EXPECT_FALSE(modules.holds(ModuleRole::microphone_loopback));
  EXPECT_EQ(std::ranges::count(server_.journal(), "unload " + std::to_string(newcomer)), 0);
  const auto left = server_.loaded();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].index, foreign_);
  EXPECT_EQ(left[1].index, newcomer);
}

TEST_F(OwnedModulesTest, ABuildThatFailsMidwayIsUndoneNewestFirst) {
  struct Case {
    const char* name;
    Fault fault;
    bool carried_out;  // the failed load happened all the same
  };
  // A refusal is a definite answer: nothing was loaded. After a timeout or a lost connection the
  // outcome is unknown, so the owner must hold the role until a release finds out, whether or not
  // the server carried the load out.
  const Case cases[] = {
      {"refused", Fault::refused, false},
      {"timed out, not carried out", Fault::timed_out, false},
      {"timed out, carried out", Fault::timed_out, true},
      {"connection lost, carried out", Fault::unreachable, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedModules modules(server_);
    // The fourth load, the microphone's loopback, fails.
    server_.fail(Request::load, c.fault, 3, c.carried_out);
    build(modules);
    EXPECT_EQ(modules.holds(ModuleRole::microphone_loopback), c.fault != Fault::refused);
    EXPECT_FALSE(modules.holds(ModuleRole::tap_loopback));

    const auto held = server_.loaded();
    server_.clear_journal();
    ASSERT_TRUE(modules.release(RoleSet::all(), soon()));
    // What was loaded before the failure, newest first. The microphone's loopback goes in front
    // when the server loaded it after all; when it did not, the release must still succeed.
    std::vector<ModuleRole> expected = {ModuleRole::mix, ModuleRole::microphone_stage,
                                        ModuleRole::tap};
    if (c.carried_out) {
      expected.insert(expected.begin(), ModuleRole::microphone_loopback);
    }
    EXPECT_EQ(unloaded_roles(held), expected);
    EXPECT_TRUE(only_foreign_left());
  }
}

TEST_F(OwnedModulesTest, AServerThatStopsAnsweringEndsTheReleaseAndTheNextOneFinishesIt) {
  struct Case {
    const char* name;
    std::optional<Request> fails;  // std::nullopt: the server stops answering altogether
    Fault fault;
    // What the first release gets unloaded before the fault stops it. It is empty where the list
    // fails, since the release asks for the list before it unloads anything.
    std::vector<ModuleRole> first_unloaded;
  };
  const Case cases[] = {
      {"the third unload times out",
       Request::unload,
       Fault::timed_out,
       {ModuleRole::device, ModuleRole::voice_sink}},
      {"the connection breaks at the third unload",
       Request::unload,
       Fault::unreachable,
       {ModuleRole::device, ModuleRole::voice_sink}},
      {"the list times out", Request::modules, Fault::timed_out, {}},
      {"silent", std::nullopt, Fault::timed_out, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedModules modules(server_);
    build(modules);
    const auto held = server_.loaded();
    server_.clear_journal();
    if (c.fails) {
      // Two unloads pass and the third fails, which leaves the device and the voice sink unloaded.
      // The list fails at its first request.
      server_.fail(*c.fails, c.fault, *c.fails == Request::unload ? 2 : 0);
    } else {
      server_.stop_answering();
    }

    auto released = modules.release(RoleSet::all(), soon());
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().fault, c.fault);
    EXPECT_EQ(unloaded_roles(held), c.first_unloaded);
    // At most one request went unanswered.
    EXPECT_EQ(
        std::ranges::count_if(server_.journal(),
                              [](const std::string& line) { return line.ends_with("failed"); }),
        1);
    // Roles the interrupted release did not reach stay held; without that the second release would
    // not know to unload them.
    EXPECT_TRUE(modules.holds(ModuleRole::tap));
    EXPECT_TRUE(modules.holds(ModuleRole::tap_loopback));

    server_.answer_again();
    ASSERT_TRUE(modules.release(RoleSet::all(), soon()));
    EXPECT_TRUE(only_foreign_left());
  }
}

// Unlike a timeout, a refusal shows that the server still answers, so the release goes on to the
// older modules and reports the error at the end.
TEST_F(OwnedModulesTest, ARefusedUnloadKeepsThatModuleAndTheOthersGo) {
  OwnedModules modules(server_);
  build(modules);
  server_.fail(Request::unload, Fault::refused, 1);  // the voice sink's
  auto released = modules.release(RoleSet::all(), soon());
  ASSERT_FALSE(released);
  EXPECT_EQ(released.error().fault, Fault::refused);
  EXPECT_TRUE(modules.holds(ModuleRole::voice_sink));
  EXPECT_FALSE(modules.holds(ModuleRole::device));
  EXPECT_FALSE(modules.holds(ModuleRole::tap));
  // The other client's module and the refused voice sink.
  EXPECT_EQ(server_.loaded().size(), 2u);

  auto again = modules.release(RoleSet::all(), soon());
  ASSERT_TRUE(again);
  // The result names what this call released, not what the earlier one did.
  EXPECT_EQ(*again, RoleSet{ModuleRole::voice_sink});
  EXPECT_TRUE(only_foreign_left());
}

// A follower that loads a module again after a load that timed out, which the server carried out
// later all the same: both copies are the owner's.
TEST_F(OwnedModulesTest, ALoadSentAgainAfterATimeoutIsReleasedBothTimes) {
  // Fifth in build order, after tap, microphone stage, mix and microphone loopback; the assertion
  // guards against a changed order.
  const RoleLoad loopback = graph()[4];
  ASSERT_EQ(loopback.role, ModuleRole::tap_loopback);
  OwnedModules modules(server_);
  server_.fail(Request::load, Fault::timed_out, 0, true);
  ASSERT_FALSE(modules.load(loopback.role, loopback.load, soon()));
  // The load reported a failure, yet the role must show up here because the server holds the
  // module.
  auto listed = modules.listed(soon());
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->contains(ModuleRole::tap_loopback));

  ASSERT_TRUE(modules.load(loopback.role, loopback.load, soon()));
  // The other client's module and two identical loopbacks. Both have one role, so a release that
  // stopped at one module per role would leave a copy behind.
  EXPECT_EQ(server_.loaded().size(), 3u);
  auto released = modules.release(RoleSet::all(), soon());
  ASSERT_TRUE(released);
  EXPECT_TRUE(only_foreign_left());
}

TEST_F(OwnedModulesTest, OnlyTheRolesAskedForAreReleased) {
  OwnedModules modules(server_);
  build(modules);
  // Listed in build order on purpose of the check below: the unloads still come newest first,
  // loopback before stage.
  const RoleSet microphone_side = {ModuleRole::microphone_stage, ModuleRole::microphone_loopback};
  const auto held = server_.loaded();
  server_.clear_journal();
  auto released = modules.release(microphone_side, soon());
  ASSERT_TRUE(released);
  EXPECT_EQ(*released, microphone_side);
  EXPECT_EQ(unloaded_roles(held),
            (std::vector{ModuleRole::microphone_loopback, ModuleRole::microphone_stage}));
  EXPECT_TRUE(modules.holds(ModuleRole::mix));
  EXPECT_EQ(server_.loaded().size(), held.size() - 2);
}

TEST_F(OwnedModulesTest, ForgottenModulesStayOnTheServer) {
  // Declared outside the scope because the comparison comes after the owner's destructor has run.
  std::size_t held = 0;
  {
    OwnedModules modules(server_);
    build(modules);
    held = server_.loaded().size();
    server_.clear_journal();
    modules.forget();
    EXPECT_FALSE(modules.holds(ModuleRole::device));
  }
  // Neither forget() nor the destructor may have sent an unload, so the journal, cleared after the
  // build, is still empty.
  EXPECT_TRUE(server_.journal().empty());
  EXPECT_EQ(server_.loaded().size(), held);
}

}  // namespace
}  // namespace pemvira::testing
