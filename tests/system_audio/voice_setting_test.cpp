#include "system_audio/voice/voice_setting.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace pemvira::audio::voice {
namespace {

TEST(EchoCancellationSetting, ReadsTheAudioGroupsKeyAndIsOnOtherwise) {
  struct Case {
    const char* text;
    bool enabled;
    bool problem;
  };
  const Case cases[] = {
      {"", true, false},
      {"[Audio]\nEchoCancellation=false\n", false, false},
      {"[Audio]\r\nEchoCancellation = off\r\n", false, false},
      {"# mine\n[Window]\nEchoCancellation=false\n[Audio]\nOther=1\n", true, false},
      {"[Audio]\nEchoCancellation=false\n[Window]\nEchoCancellation=true\n", false, false},
      {"[Audio]\nEchoCancellation=0\nEchoCancellation=yes\n", true, false},  // the last one holds
      {"[Audio]\nEchoCancellation=nein\n", true, true},
      {"[Audio]\nechocancellation=false\n", true, false},  // keys are case-sensitive
  };
  for (const Case& c : cases) {
    const EchoCancellationChoice choice = parse_echo_cancellation(c.text);
    EXPECT_EQ(choice.enabled, c.enabled) << c.text;
    EXPECT_EQ(choice.problem.has_value(), c.problem) << c.text;
  }
}

TEST(EchoCancellationSetting, TheFileLivesInTheUsersConfigFolder) {
  using Env = std::map<std::string, std::string>;
  const auto lookup = [](const Env& env) {
    return [env](const char* name) -> std::optional<std::string> {
      const auto it = env.find(name);
      return it != env.end() ? std::optional(it->second) : std::nullopt;
    };
  };
  EXPECT_EQ(settings_file(lookup({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
            std::filesystem::path("/c/jp.pemvira.desktop/settings.ini"));
  EXPECT_EQ(settings_file(lookup({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/h"}})),
            std::filesystem::path("/h/.config/jp.pemvira.desktop/settings.ini"));
  EXPECT_EQ(settings_file(lookup({})), std::nullopt);

  const auto folder = std::filesystem::path(testing::TempDir()) / "voice_setting_test";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(read_echo_cancellation(folder / "missing.ini").enabled);
  std::ofstream(folder / "settings.ini") << "[Audio]\nEchoCancellation=false\n";
  EXPECT_FALSE(read_echo_cancellation(folder / "settings.ini").enabled);
}

}  // namespace
}  // namespace pemvira::audio::voice
