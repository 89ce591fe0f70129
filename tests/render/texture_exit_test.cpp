// A texture that cannot be read ends the program; these run the uploads in a
// child process and check how it ends. None of them reaches a GL call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace
