/*
 * Checks the capture log from the choice of its folder down to the bytes on disk. The folder rule,
 * the timestamp and the append step take their environment, time and folder as arguments, so they
 * are tested with fixed inputs, and the rules of both platforms run on either one. The last two
 * tests go through record() instead, which takes only a message and depends on the process
 * environment. They use the fixture's sandbox to see what reached the file.
 */
#include "system_audio/capture_log.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "capture_sandbox.hpp"

namespace pemvira::audio {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;
using testing::LogSandbox;

// One row of the folder table. The environment holds just the variables that are set, and an
// expected value of nullopt means that the rule must find no folder. The name becomes part of the
// test's name, so googletest needs it to be unique and made of letters, digits and underscores.
struct FolderCase {
  const char* name;
  LogFolderRule rule;
  std::map<std::string, std::string> environment;
  std::optional<std::string> expected;
};

class CaptureLogFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CaptureLogFolderTest, FollowsThePlatformRule) {
  const FolderCase& c = GetParam();
  // Stands in for the process environment, so no row depends on the variables of the machine
  // running it. A variable missing from the map is reported as nullopt, that is, as unset.
  const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
    if (auto it = c.environment.find(name); it != c.environment.end()) {
      return it->second;
    }
    return std::nullopt;
  };
  const auto folder = capture_log_folder(c.rule, lookup);
  // Stops the test if only one side has a value. Past this line c.expected holds a value whenever
  // folder does, which the dereference below relies on.
  ASSERT_EQ(folder.has_value(), c.expected.has_value());
  if (folder) {
    EXPECT_EQ(folder->string(), *c.expected);
  }
}

// The library_logs rows need HOME and ignore XDG_STATE_HOME. The xdg_state rows prefer
// XDG_STATE_HOME, but only as an absolute path: /var/state is used even without HOME, while the
// relative "state" is passed over for /home/aiko/.local/state. A relative value with no HOME to
// fall back on gives no folder.
INSTANTIATE_TEST_SUITE_P(
    Rules, CaptureLogFolderTest,
    ::testing::Values(FolderCase{"macos_home",
                                 LogFolderRule::library_logs,
                                 {{"HOME", "/Users/aiko"}},
                                 "/Users/aiko/Library/Logs/PEMVIRA"},
                      FolderCase{"macos_ignores_xdg",
                                 LogFolderRule::library_logs,
                                 {{"HOME", "/Users/aiko"}, {"XDG_STATE_HOME", "/var/state"}},
                                 "/Users/aiko/Library/Logs/PEMVIRA"},
                      FolderCase{"macos_no_home",
                                 LogFolderRule::library_logs,
                                 {{"XDG_STATE_HOME", "/s"}},
                                 std::nullopt},
                      FolderCase{"linux_state_home",
                                 LogFolderRule::xdg_state,
                                 {{"HOME", "/home/aiko"}, {"XDG_STATE_HOME", "/var/state"}},
                                 "/var/state/PEMVIRA"},
                      FolderCase{"linux_state_home_without_home",
                                 LogFolderRule::xdg_state,
                                 {{"XDG_STATE_HOME", "/var/state"}},
                                 "/var/state/PEMVIRA"},
                      FolderCase{"linux_no_state_home",
                                 LogFolderRule::xdg_state,
                                 {{"HOME", "/home/aiko"}},
                                 "/home/aiko/.local/state/PEMVIRA"},
                      FolderCase{"linux_relative_state_home",
                                 LogFolderRule::xdg_state,
                                 {{"HOME", "/home/aiko"}, {"XDG_STATE_HOME", "state"}},
                                 "/home/aiko/.local/state/PEMVIRA"},
                      FolderCase{"linux_empty_state_home",
                                 LogFolderRule::xdg_state,
                                 {{"HOME", "/home/aiko"}, {"XDG_STATE_HOME", ""}},
                                 "/home/aiko/.local/state/PEMVIRA"},
                      FolderCase{"linux_nothing_set", LogFolderRule::xdg_state, {}, std::nullopt},
                      FolderCase{"linux_relative_state_home_no_home",
                                 LogFolderRule::xdg_state,
                                 {{"XDG_STATE_HOME", "state"}},
                                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureLogTimestampTest, WholeSecondsSinceTheEpochAndZeroBeforeIt) {
  const system_clock::time_point epoch{};
  EXPECT_EQ(log_timestamp(epoch), 0u);
  // The fraction is cut off, not rounded: 999 ms past second 1,700,000,000 still gives
  // 1,700,000,000.
  EXPECT_EQ(log_timestamp(epoch + seconds(1'700'000'000) + std::chrono::milliseconds(999)),
            1'700'000'000u);
  // A clock set before the epoch gives 0, where a plain conversion of -1 to an unsigned type would
  // wrap to a huge number.
  EXPECT_EQ(log_timestamp(epoch - seconds(1)), 0u);
  EXPECT_EQ(log_timestamp(epoch - seconds(86'400 * 365)), 0u);
}

class CaptureLogFileTest : public ::testing::Test {
 protected:
  // Returns the file's bytes as they are; binary mode prevents newline translation. A file that
  // cannot be opened reads as an empty string, so callers compare against the exact content they
  // expect.
  std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces whatever the file held, since ofstream truncates by default. The stream is a
  // temporary and closes at the end of the statement, so the full size is on disk before the next
  // append looks at it.
  void write_bytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
  }

  LogSandbox sandbox_;
  // A fixed time makes the written lines predictable: each starts with 1712345678 unless a test
  // adds seconds.
  const system_clock::time_point now_ = system_clock::time_point{} + seconds(1'712'345'678);
};

TEST_F(CaptureLogFileTest, CreatesMissingFoldersAndAppendsTimestampedLines) {
  const fs::path folder = sandbox_.root() / "a" / "b" / "PEMVIRA";
  append_capture_log_line(folder, "capture ready: 会議", now_);
  append_capture_log_line(folder, "capture failed: x", now_ + seconds(2));
  // The second line is two seconds later, hence 1712345680. Each line is the timestamp, a space,
  // the message and a newline, with the UTF-8 text unchanged.
  EXPECT_EQ(read(folder / "capture.log"),
            "1712345678 capture ready: 会議\n1712345680 capture failed: x\n");
}

TEST_F(CaptureLogFileTest, KeepsAFileAtTheLimitAndDeletesOneByteOver) {
  const fs::path folder = sandbox_.root() / "PEMVIRA";
  const fs::path file = folder / "capture.log";

  // The limit applies to the size found before writing. A file of exactly that size is kept and
  // grows past the limit by the new line, here 16 bytes for "1712345678 kept" and its newline.
  write_bytes(file, kCaptureLogSizeLimit);
  append_capture_log_line(folder, "kept", now_);
  const std::string kept = read(file);
  EXPECT_EQ(kept.size(), kCaptureLogSizeLimit + std::string("1712345678 kept\n").size());
  EXPECT_TRUE(kept.ends_with("xx1712345678 kept\n"));

  // One byte more and the old content goes as a whole. It is not trimmed to its tail, so the new
  // line is all that remains.
  write_bytes(file, kCaptureLogSizeLimit + 1);
  append_capture_log_line(folder, "fresh", now_);
  EXPECT_EQ(read(file), "1712345678 fresh\n");
}

TEST_F(CaptureLogFileTest, FailuresAreSilent) {
  // A file where the folder should be: the folder cannot be made.
  write_bytes(sandbox_.root() / "blocked", 3);
  append_capture_log_line(sandbox_.root() / "blocked" / "PEMVIRA", "lost", now_);
  // The three bytes are still there, so the failed append neither replaced the blocking file nor
  // wrote into it.
  EXPECT_EQ(read(sandbox_.root() / "blocked"), "xxx");

  // A folder where the file should be: it cannot be opened.
  fs::create_directories(sandbox_.root() / "PEMVIRA" / "capture.log");
  append_capture_log_line(sandbox_.root() / "PEMVIRA", "lost", now_);
  EXPECT_TRUE(fs::is_directory(sandbox_.root() / "PEMVIRA" / "capture.log"));
}

TEST_F(CaptureLogFileTest, NewFilesAndFoldersFollowTheUmask) {
  // The umask belongs to the whole process. It is set to a known value for the append and restored
  // before the checks, so a failing expectation cannot carry it into other tests.
  const mode_t previous = ::umask(022);
  append_capture_log_line(sandbox_.root() / "PEMVIRA", "line", now_);
  ::umask(previous);
  // Folders start from 0777, and the mask 022 takes away write access for group and others,
  // leaving 0755.
  EXPECT_EQ(fs::status(sandbox_.root() / "PEMVIRA").permissions(),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  // Files start from 0666 without execute bits, so the same mask leaves 0644.
  EXPECT_EQ(fs::status(sandbox_.root() / "PEMVIRA" / "capture.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(CaptureLogFileTest, RecordWritesStandardErrorThenThePlatformsLogFile) {
  ::testing::internal::CaptureStderr();
  record("capture ready: aggregate入力ch=[] tap=None mic=None");
  // Standard error gets the "[pemvira] " prefix and no timestamp; the lines compared from the log
  // file below have neither.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[pemvira] capture ready: aggregate入力ch=[] tap=None mic=None\n");
  EXPECT_EQ(sandbox_.log_lines(),
            std::vector<std::string>{"capture ready: aggregate入力ch=[] tap=None mic=None"});
#if !defined(__APPLE__)
  EXPECT_EQ(sandbox_.log_file(), sandbox_.root() / "state" / "PEMVIRA" / "capture.log");
#endif
}

TEST_F(CaptureLogFileTest, RecordWithoutHomeWritesOnlyStandardError) {
  // With both variables unset neither folder rule can give a path, so this holds on each platform.
  // They are cleared here, after the fixture has built its sandbox.
  testing::set_environment("HOME", std::nullopt);
  testing::set_environment("XDG_STATE_HOME", std::nullopt);
  ::testing::internal::CaptureStderr();
  record("capture failed: x");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[pemvira] capture failed: x\n");
  // An empty root shows that not even a folder was created on the way.
  EXPECT_TRUE(fs::is_empty(sandbox_.root()));
}

}  // namespace
}  // namespace pemvira::audio
