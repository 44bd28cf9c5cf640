/*
 * Exercises, in a real temporary directory, how a folder and a file in it are reserved for the
 * user alone. The folder is prepared first, ending at mode 0700, and the value this returns is
 * what the file step needs to make or tighten a file to 0600. Failures come back as text, which
 * the tests search for a phrase instead of comparing whole. Where a link is refused, the tests
 * also look at the place it points to, because a refusal must leave that unchanged.
 */
#include "shell/gtk/private_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemvira::shell::gtk {
namespace {

namespace fs = std::filesystem;

class PrivateFolderTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so it needs a writable string. root_ is set only after it
  // succeeds; on failure root_ stays empty and TearDown has nothing to remove.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pemvira-folder-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  // remove_all deletes symbolic links themselves and does not follow them.
  void TearDown() override { fs::remove_all(root_); }

  // Keeps the setuid, setgid and sticky bits along with the permissions, so a stray special bit
  // also fails a comparison with 0700. stat follows links: for a link this gives the mode of its
  // target.
  static unsigned mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  fs::path root_;
};

// Each missing level is checked, because the parents made on the way must be as closed as the
// folder itself.
TEST_F(PrivateFolderTest, CreatesTheFolderAndMissingParentsForTheUserAlone) {
  const fs::path folder = root_ / "home" / "share" / "jp.pemvira.desktop";
  ASSERT_TRUE(prepare_private_folder(folder.string()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(root_ / "home"), 0700u);
  EXPECT_EQ(mode_of(root_ / "home" / "share"), 0700u);
  EXPECT_TRUE(fs::is_empty(folder)) << "the write check left its file";
}

// Desktops often link ~/.local/share elsewhere; only the last component must be a real folder.
TEST_F(PrivateFolderTest, AParentMayBeASymbolicLink) {
  // The mode is set explicitly afterwards, since the one create_directory gives depends on the
  // umask.
  fs::create_directory(root_ / "elsewhere");
  ::chmod((root_ / "elsewhere").c_str(), 0755);
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "share");
  const auto folder = prepare_private_folder((root_ / "share" / "jp.pemvira.desktop").string());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(mode_of(root_ / "elsewhere" / "jp.pemvira.desktop"), 0700u);
  EXPECT_EQ(mode_of(root_ / "elsewhere"), 0755u) << "an existing parent is left as it is";
}

TEST_F(PrivateFolderTest, KeepsWhatIsInsideAndTightensAWiderMode) {
  const fs::path folder = root_ / "data";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // folder is prepared.
  std::ofstream(folder / "cookies.sqlite") << "kept";
  // The trailing slash must not matter: it names the same folder.
  ASSERT_TRUE(prepare_private_folder(folder.string() + "/"));
  EXPECT_EQ(mode_of(folder), 0700u);
  std::string kept;
  std::ifstream(folder / "cookies.sqlite") >> kept;
  EXPECT_EQ(kept, "kept");
}

TEST_F(PrivateFolderTest, SaysWhyAFolderCannotBeUsed) {
  std::ofstream(root_ / "file") << "x";
  // Someone else's folder, wide open, that a link would lead the website data into.
  const fs::path target = root_ / "target";
  fs::create_directory(target);
  ::chmod(target.c_str(), 0755);
  // Both kinds of link are needed: one could lead a mode change or a test file into an existing
  // folder, the other could get a new folder made at its target.
  fs::create_directory_symlink(target, root_ / "link");
  fs::create_directory_symlink(root_ / "nowhere", root_ / "dangling");
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {(root_ / "link").string(), "is a symbolic link"},
      {(root_ / "link").string() + "//", "is a symbolic link"},
      {(root_ / "dangling").string(), "is a symbolic link"},
      {(root_ / "file").string(), "is not a folder"},
      {(root_ / "file" / "below").string(), "could not create"},
      {"relative/folder", "not an absolute path"},
      {"", "not an absolute path"},
  };
  for (const auto& c : cases) {
    const auto result = prepare_private_folder(c.path);
    // Stops here on an unexpected success, as there would be no error to read below.
    ASSERT_FALSE(result) << c.path;
    EXPECT_NE(result.error().find(c.says), std::string::npos) << result.error();
    // The error is expected to hold the path without the doubled slash: for "link//" the search is
    // for the path up to "link". Without "//", find gives npos and the whole path is searched for.
    // For the empty path this check holds for any text, so only the phrase is tested.
    EXPECT_NE(result.error().find(c.path.substr(0, c.path.find("//"))), std::string::npos)
        << "the error names the folder: " << result.error();
  }
  // Would be 0700 if the folder's mode had been tightened through the link.
  EXPECT_EQ(mode_of(target), 0755u);
  EXPECT_TRUE(fs::is_empty(target)) << "the write check went through the link";
  EXPECT_FALSE(fs::exists(root_ / "nowhere")) << "a folder was made where the link points";
}

// Covers a file that has to be created, two with wider modes and one already at 0600. All must end
// at 0600, with existing content intact.
TEST_F(PrivateFolderTest, MakesTheCookieFileTheUsersAlone) {
  const fs::path folder = root_ / "data";
  const struct {
    const char* before;  // nullptr: no file yet
    unsigned mode;
  } cases[] = {{nullptr, 0}, {"kept", 0644}, {"kept", 0666}, {"kept", 0600}};
  for (const auto& c : cases) {
    // Starts each case from an empty folder, so neither the file nor its mode carries over from
    // the case before.
    fs::remove_all(folder);
    fs::create_directory(folder);
    if (c.before != nullptr) {
      std::ofstream(folder / "cookies.sqlite") << c.before;
      ::chmod((folder / "cookies.sqlite").c_str(), c.mode);
    }
    const auto prepared = prepare_private_folder(folder.string());
    ASSERT_TRUE(prepared) << prepared.error();
    const auto result = prepare_private_file(*prepared, "cookies.sqlite");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(mode_of(folder / "cookies.sqlite"), 0600u) << c.mode;
    std::string content;
    std::ifstream(folder / "cookies.sqlite") >> content;
    // With no earlier file the read yields nothing and content stays empty; that the file exists
    // is already shown by mode_of above.
    EXPECT_EQ(content, c.before != nullptr ? c.before : "") << "the database was not kept";
  }
}

TEST_F(PrivateFolderTest, RefusesACookieFileThatIsNotARegularFileOfItsOwn) {
  const fs::path folder = root_ / "data";
  const fs::path outside = root_ / "outside.sqlite";
  std::ofstream(outside) << "x";
  ::chmod(outside.c_str(), 0644);
  // The folder does not exist yet, so this call creates it; the links, directory and pipe are then
  // put inside.
  const auto prepared = prepare_private_folder(folder.string());
  ASSERT_TRUE(prepared) << prepared.error();
  fs::create_symlink(outside, folder / "link");
  fs::create_symlink(root_ / "nowhere", folder / "dangling");
  fs::create_directory(folder / "directory");
  // Opening a pipe with no process at the other end normally blocks, so an implementation that
  // waited would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
  const struct {
    std::string name;
    std::string says;
  } cases[] = {
      {"link", "is a symbolic link"},
      {"dangling", "is a symbolic link"},
      {"directory", "is not a regular file"},
      {"pipe", "is not a regular file"},  // and it is not waited on
      {"a/b", "not a file name"},
      {"..", "not a file name"},
  };
  for (const auto& c : cases) {
    const auto result = prepare_private_file(*prepared, c.name);
    ASSERT_FALSE(result) << c.name;
    EXPECT_NE(result.error().find(c.says), std::string::npos) << result.error();
  }
  // Would be 0600 if the link had been followed.
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_FALSE(fs::exists(root_ / "nowhere")) << "a file was made where the link points";
}

// Everything after the open goes through the descriptor: a folder renamed and replaced by a link
// still gets the file in the folder that was checked.
TEST_F(PrivateFolderTest, TheCookieFileGoesIntoTheFolderThatWasChecked) {
  const fs::path folder = root_ / "data";
  const auto prepared = prepare_private_folder(folder.string());
  ASSERT_TRUE(prepared) << prepared.error();
  // From here the old path leads to "other", while *prepared still refers to the folder now called
  // "moved". Code that built the file's path from the folder's name again would put the cookie
  // file into "other", which the last check rules out.
  fs::rename(folder, root_ / "moved");
  fs::create_directory(root_ / "other");
  fs::create_directory_symlink(root_ / "other", folder);
  ASSERT_TRUE(prepare_private_file(*prepared, "cookies.sqlite"));
  EXPECT_TRUE(fs::exists(root_ / "moved" / "cookies.sqlite"));
  EXPECT_TRUE(fs::is_empty(root_ / "other"));
}

}  // namespace
}  // namespace pemvira::shell::gtk
