/*
 * Checks how the data folder is chosen, filled from the shipped files and entered. The choosing
 * functions are mostly given plain values, while the copying and entering tests build small trees
 * under a fresh temporary root with spit and read them back with slurp. Entering changes the
 * working directory of the whole process, so the fixture notes the old one first and returns to it
 * before the root is removed.
 */
#include "app/data_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// A missing file reads as "", so comparing with non-empty text also proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent folders come first because ofstream does not make them. The stream is a temporary, so
// the text is written and the file closed when the statement ends. An existing file is
// overwritten.
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noted before the assertion that can leave SetUp early, because TearDown runs even then and
    // needs it.
    previous_ = fs::current_path();
    char pattern[] = "/tmp/vardelix-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Step out before deleting: a process whose working directory is gone gets an error from the
    // next current_path() call.
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  fs::path previous_, root_;
};

// The XDG value counts only when it is an absolute path. Unset, empty and relative values all fall
// back to the home folder, and with no usable home either the answer is "".
TEST_F(DataFolderTest, UserFolderFollowsXdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/x/data", "/home/u", "/x/data/vardelix"},
      {nullptr, "/home/u", "/home/u/.local/share/vardelix"},
      {"", "/home/u", "/home/u/.local/share/vardelix"},
      {"relative/data", "/home/u", "/home/u/.local/share/vardelix"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(userDataFolder(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

// For root/bin/vardelix the data is looked for in root/share/vardelix/data. The second program
// would need root/elsewhere/share/vardelix/data, which does not exist, so the answer is "" and not
// a path that leads nowhere.
TEST_F(DataFolderTest, ShippedDataLiesBesideTheProgramsBinFolder) {
  fs::create_directories(root_ / "share/vardelix/data");
  EXPECT_EQ(shippedDataFolder((root_ / "bin/vardelix").string()),
            (root_ / "share/vardelix/data").string());
  EXPECT_EQ(shippedDataFolder((root_ / "elsewhere/bin/vardelix").string()), "");
}

// An explicit folder wins even when the current one would do. An empty answer means that no change
// of folder is needed.
TEST_F(DataFolderTest, ChoiceIsTheGivenFolderThenTheCurrentOneThenTheUsers) {
  ProgramOptions given;
  given.dataDir = "/given";
  EXPECT_EQ(chooseDataFolder(given, true, "/user"), "/given");
  EXPECT_EQ(chooseDataFolder({}, true, "/user"), "") << "stays where data/ is";
  EXPECT_EQ(chooseDataFolder({}, false, "/user"), "/user");
}

TEST_F(DataFolderTest, CopyAddsWhatIsMissingAndReplacesNothing) {
  // The two trees overlap in model/gman.ms3d and texture-link; those are the entries the copy has
  // to leave alone.
  const fs::path shipped = root_ / "shipped", user = root_ / "user";
  spit(shipped / "texture/brick.bmp", "new brick");
  spit(shipped / "model/gman.ms3d", "new gman");
  spit(shipped / "model/deep/skin.tga", "skin");
  spit(user / "model/gman.ms3d", "the user's edit");
  spit(user / "saved.phy", "the user's world");
  // A check that follows links would call this name missing, since its target does not exist, and
  // the copy would then replace it.
  fs::create_symlink("nowhere", user / "texture-link");
  spit(shipped / "texture-link", "shipped");

  std::string problems;
  copyMissingFiles(shipped.string(), user.string(), problems);
  // Passing over a file the user already has is normal and must not be reported.
  EXPECT_EQ(problems, "");
  EXPECT_EQ(slurp(user / "texture/brick.bmp"), "new brick");
  EXPECT_EQ(slurp(user / "model/deep/skin.tga"), "skin");
  EXPECT_EQ(slurp(user / "model/gman.ms3d"), "the user's edit");
  EXPECT_EQ(slurp(user / "saved.phy"), "the user's world");
  EXPECT_TRUE(fs::is_symlink(user / "texture-link")) << "even a dangling link is the user's";
  // No part-copies are left behind.
  int files = 0;
  // The iterator does not descend through links, so texture-link counts as one entry. The folders
  // are texture, model and model/deep.
  for (const auto& entry : fs::recursive_directory_iterator(user)) {
    EXPECT_EQ(entry.path().string().find(".part-"), std::string::npos) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 8);  // 3 folders, 4 files, 1 link
}

TEST_F(DataFolderTest, CopyNamesWhatItCouldNotCopy) {
  spit(root_ / "shipped/model/gman.ms3d", "gman");
  // A plain file takes the name of the folder model, so no folder can be made there and gman.ms3d
  // has nowhere to go.
  spit(root_ / "user/model", "a file where a folder should be");
  std::string problems;
  copyMissingFiles((root_ / "shipped").string(), (root_ / "user").string(), problems);
  EXPECT_NE(problems.find("could not copy " + (root_ / "shipped/model/gman.ms3d").string()),
            std::string::npos)
      << problems;
  // Emptied so that the next search can match only what the second copy reports.
  problems.clear();
  copyMissingFiles((root_ / "absent").string(), (root_ / "user").string(), problems);
  EXPECT_NE(problems.find("could not read"), std::string::npos) << problems;
}

TEST_F(DataFolderTest, EnteringStaysWhereDataIsOrMakesAndEntersTheGivenFolder) {
  fs::create_directories(root_ / "here/data");
  fs::current_path(root_ / "here");
  std::string error;
  ASSERT_TRUE(enterDataFolder({}, error)) << error;
  // The temporary root may itself be reached through a link, and current_path() gives the resolved
  // name, so the expected path is resolved too.
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "here"));

  ProgramOptions given;
  // Neither given nor deeper exists yet, so the whole chain has to be made.
  given.dataDir = (root_ / "given/deeper").string();
  ASSERT_TRUE(enterDataFolder(given, error)) << error;
  EXPECT_EQ(fs::current_path(), fs::canonical(root_ / "given/deeper"));
  // The relative name is looked up in the folder just entered, which shows that data/ was made
  // inside it.
  EXPECT_TRUE(fs::is_directory("data"));

  // No folder can be made beneath a plain file. The message is expected to name the data folder
  // that failed, not just the folder given.
  spit(root_ / "blocked", "a file");
  given.dataDir = (root_ / "blocked").string();
  EXPECT_FALSE(enterDataFolder(given, error));
  EXPECT_NE(error.find("Cannot make the data folder " + (root_ / "blocked/data").string()),
            std::string::npos)
      << error;
}

}  // namespace
