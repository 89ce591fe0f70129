// A texture that cannot be read ends the program; these run the uploads in a
// child process and check how it ends. None of them reaches a GL call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/texture_loader.h"
#include "tests/render/temp_dir.h"
#include "tools/assets/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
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
  Bytes truncated(18, 0);
  truncated[2] = 2;
  truncated[12] = 4;
  truncated[14] = 4;
  truncated[16] = 24;
  const std::string shortFile = dir.write("short.tga", truncated);
  EXPECT_EXIT(loadTgaTexture(names, shortFile.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("Error loading tga file."));
}

TEST_F(TextureExitTest, EightBitTgaEndsWithStatusZeroAndNoMessage) {
  Bytes grey(18, 0);
  grey[2] = 3;
  grey[12] = 1;
  grey[14] = 1;
  grey[16] = 8;
  grey.push_back(100);
  const std::string path = dir.write("grey.tga", grey);
  EXPECT_EXIT(loadTgaTexture(names, path.c_str(), 0), ::testing::ExitedWithCode(0),
              Not(HasSubstr("Error")));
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
