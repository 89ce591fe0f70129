// A texture that cannot be read ends the program; these run the uploads in a
// child process and check how it ends. None of them reaches a GL call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "render/data_file_check.h"
#include "render/texture_loader.h"
#include "tests/render/temp_dir.h"
#include "tests/render/tga_bytes.h"
#include "tools/assets/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

class TextureExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("VARDELIX_NO_MODAL", "1", 1);
  }
  std::uint32_t names[2] = {11, 22};
  TempDir dir;
};

TEST_F(TextureExitTest, AbsentPathChangesNothingAndReturns) {
  loadBmpTexture(names, nullptr, 0);
  loadJpegTexture(names, nullptr, 1);
  loadTgaTexture(names, nullptr, 0);
  EXPECT_EQ(names[0], 11u);
  EXPECT_EQ(names[1], 22u);
}

TEST_F(TextureExitTest, UnreadableTgaEndsWithStatusZeroAfterItsMessage) {
  const std::string missing = dir.file("absent.tga");
  EXPECT_EXIT(loadTgaTexture(names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("ERROR: Error loading tga file."));
  const std::string shortFile = dir.write("short.tga", tga(2, 4, 4, 24, {}));
  EXPECT_EXIT(loadTgaTexture(names, shortFile.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("Error loading tga file."));
}

// No box, as ever, but stderr says which file ended the program and why. (The
// death test runs in a fresh process with a folder of its own.)
TEST_F(TextureExitTest, EightBitTgaEndsWithStatusZeroWithoutABoxButWithItsReason) {
  const std::string path = dir.write("grey.tga", tga(3, 1, 1, 8, {100}));
  EXPECT_EXIT(loadTgaTexture(names, path.c_str(), 0), ::testing::ExitedWithCode(0),
              AllOf(Not(HasSubstr("Error")), HasSubstr("grey.tga: a depth of 8 bits")));
}

TEST_F(TextureExitTest, UnreadableJpegEndsWithStatusZeroAfterItsMessage) {
  const std::string missing = dir.file("absent.jpg");
  EXPECT_EXIT(loadJpegTexture(names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("Error: Unable to load JPG File!"));
}

TEST_F(TextureExitTest, JpegDataTheLibraryRejectsEndsWithStatusOneAfterItsMessage) {
  const std::string notJpeg = dir.write("text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EXIT(loadJpegTexture(names, notJpeg.c_str(), 0), ::testing::ExitedWithCode(1),
              HasSubstr("Not a JPEG file"));
  const std::string empty = dir.write("empty.jpg", Bytes{});
  EXPECT_EXIT(loadJpegTexture(names, empty.c_str(), 0), ::testing::ExitedWithCode(1),
              HasSubstr("Empty input file"));
}

TEST_F(TextureExitTest, UnreadableBmpEndsWithStatusZeroAfterTheLoadersMessage) {
  const std::string missing = dir.file("absent.bmp");
  EXPECT_EXIT(loadBmpTexture(names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("ERROR: "));
}

TEST_F(TextureExitTest, FileThatCannotBeOpenedIsNamedWithWhatToDo) {
  // Each kind keeps its reader's own words first.
  struct Case {
    void (*load)(std::uint32_t*, const char*, int);
    const char* name;
    const char* readerWords;
  };
  const Case cases[] = {
      {loadBmpTexture, "brick.bmp", "ERROR: "},
      {loadTgaTexture, "atom.tga", "ERROR: Error loading tga file.\n"},
      {loadJpegTexture, "gman.jpg", "Error: Unable to load JPG File!\n"},
  };
  for (const Case& c : cases) {
    // The same in the death test's child, which makes a folder of its own.
    const std::string missing = std::string("/no-such-vardelix-folder/") + c.name;
    EXPECT_EXIT(c.load(names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
                HasSubstr(c.readerWords + missing +
                          ": no such file; run vardelix-assets DIR, or start the installed "
                          "vardelix, which sets up its data folder"))
        << c.name;
  }
  std::filesystem::create_directories(dir.file("folder.bmp"));
  EXPECT_EXIT(loadBmpTexture(names, dir.file("folder.bmp").c_str(), 0),
              ::testing::ExitedWithCode(0), HasSubstr("folder.bmp: a folder, not a file; run"));
}

TEST(DataFileCheckTest, ReasonsAFileCannotBeOpened) {
  TempDir dir;
  const std::string file = dir.write("there.bmp", Bytes{1, 2, 3});
  std::filesystem::create_directories(dir.file("folder"));
  EXPECT_EQ(whyUnopenable(file.c_str()), "");
  EXPECT_EQ(whyUnopenable(dir.file("absent.bmp").c_str()), "no such file");
  EXPECT_EQ(whyUnopenable((file + "/inside.bmp").c_str()), "no such file");
  EXPECT_EQ(whyUnopenable(dir.file("folder").c_str()), "a folder, not a file");
}

TEST(DataFileCheckTest, RelativePathsSayWhereTheProgramLooked) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(unopenableDataFileText("data/texture/brick.bmp", "no such file"),
            "data/texture/brick.bmp: no such file in " + here +
                "; run vardelix-assets DIR, or start the installed vardelix, which sets up its "
                "data folder");
}

}  // namespace
