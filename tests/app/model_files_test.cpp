/*
 * Checks the small text file that remembers the overlay hint and the recent models, and the
 * listing of model files in a folder. The memory is changed in place, written, then read back and
 * compared; real files in a temporary folder are used throughout.
 */
#include "app/model_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class ModelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vardelix-model-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
};

TEST_F(ModelFilesTest, MemoryRoundTripsKeepsTheLatestFirstOnceAndAtMostEight) {
  const std::string path = (folder / "overlay.txt").string();
  EXPECT_FALSE(readOverlayMemory(path.c_str()).hintShown) << "missing: empty";

  OverlayMemory memory;
  memory.hintShown = true;
  // Afterwards the list runs from 9 down to 2, as 0 and 1 fell off the end. Adding 5 again moves
  // it to the front instead of repeating it: 5, 9, 8, 7, 6, 4, 3, 2.
  for (int i = 0; i < 10; ++i) rememberRecent(memory, "/m/" + std::to_string(i) + ".obj");
  rememberRecent(memory, "/m/5.obj");
  ASSERT_EQ(memory.recent.size(), 8u);
  EXPECT_EQ(memory.recent[0], "/m/5.obj");
  EXPECT_EQ(memory.recent[1], "/m/9.obj");
  EXPECT_EQ(memory.recent[7], "/m/2.obj");

  memory.recent.push_back("/bad\nname.obj");  // never written: it would read back as two
  ASSERT_TRUE(writeOverlayMemory(path.c_str(), memory));
  // A line the reader does not know must be skipped without losing the others.
  std::ofstream(path, std::ios::app) << "something from a newer version\n";
  const OverlayMemory read = readOverlayMemory(path.c_str());
  EXPECT_TRUE(read.hintShown);
  // The last entry is left out of the comparison because the name with the line break was not
  // written.
  EXPECT_EQ(read.recent, std::vector<std::string>(memory.recent.begin(), memory.recent.end() - 1));
}

TEST_F(ModelFilesTest, TheListHoldsModelsOnlySorted) {
  for (const char* name : {"b.obj", "a.ms3d", "C.STL", "skin.bmp", "notes.txt", "scene.gltf"})
    std::ofstream(folder / name) << "x";
  // A folder is not a model, even with a model's ending.
  fs::create_directory(folder / "sub.obj");
  const std::string f = folder.string();
  // Endings match in either case, but names sort by character code, which puts the capital C
  // before a.
  EXPECT_EQ(listModelFiles(f.c_str()), (std::vector<std::string>{f + "/C.STL", f + "/a.ms3d",
                                                                 f + "/b.obj", f + "/scene.gltf"}));
  EXPECT_TRUE(listModelFiles((f + "/missing").c_str()).empty());
}

}  // namespace
