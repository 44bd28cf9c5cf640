#include "shell/gtk/private_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pemvira::shell::gtk {
namespace {

namespace fs = std::filesystem;

class PrivateFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pemvira-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(PrivateFolderTest, CreatesTheFolderAndMissingParentsForTheUserAlone) {
  const fs::path folder = root_ / "share" / "jp.pemvira.desktop";
  ASSERT_TRUE(prepare_private_folder(folder.string()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
  EXPECT_TRUE(fs::is_empty(folder)) << "the write check left its file";
}

TEST_F(PrivateFolderTest, KeepsWhatIsInsideAndTightensAWiderMode) {
  const fs::path folder = root_ / "data";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  std::ofstream(folder / "cookies.sqlite") << "kept";
  ASSERT_TRUE(prepare_private_folder(folder.string() + "/"));
  EXPECT_EQ(mode_of(folder), 0700u);
  std::string kept;
  std::ifstream(folder / "cookies.sqlite") >> kept;
  EXPECT_EQ(kept, "kept");
}

TEST_F(PrivateFolderTest, SaysWhyAFolderCannotBeUsed) {
  std::ofstream(root_ / "file") << "x";
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {(root_ / "file").string(), "is not a folder"},
      {(root_ / "file" / "below").string(), "could not create"},
      {"relative/folder", "not an absolute path"},
      {"", "not an absolute path"},
  };
  for (const auto& c : cases) {
    const auto result = prepare_private_folder(c.path);
    ASSERT_FALSE(result) << c.path;
    EXPECT_NE(result.error().find(c.says), std::string::npos) << result.error();
  }
}

}  // namespace
}  // namespace pemvira::shell::gtk
