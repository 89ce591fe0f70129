// A texture that cannot be read ends the program; these run the uploads in a
// child process and check how it ends. None of them reaches a GL call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sdl_platform.h"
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
  SdlMessageBoxes messages;
  std::uint32_t names[2] = {11, 22};
  TempDir dir;
};

TEST_F(TextureExitTest, AbsentPathChangesNothingAndReturns) {
  loadBmpTexture(messages, names, nullptr, 0);
  loadJpegTexture(messages, names, nullptr, 1);
  loadTgaTexture(messages, names, nullptr, 0);
  EXPECT_EQ(names[0], 11u);
  EXPECT_EQ(names[1], 22u);
}

TEST_F(TextureExitTest, UnreadableTgaEndsWithStatusZeroAfterItsMessage) {
  const std::string missing = dir.file("absent.tga");
  EXPECT_EXIT(loadTgaTexture(messages, names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("ERROR: Error loading tga file."));
  const std::string shortFile = dir.write("short.tga", tga(2, 4, 4, 24, {}));
  // The child runs in a folder of its own, so only the file's name is known.
  EXPECT_EXIT(loadTgaTexture(messages, names, shortFile.c_str(), 0), ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("ERROR: Error loading tga file.\nvardelix: cannot use texture "),
                    HasSubstr("/short.tga: it ends inside its pixels\n")));
}

// No box, as ever, but stderr says which file ended the program and why. (The
// death test runs in a fresh process with a folder of its own.)
TEST_F(TextureExitTest, EightBitTgaEndsWithStatusZeroWithoutABoxButWithItsReason) {
  const std::string path = dir.write("grey.tga", tga(3, 1, 1, 8, {100}));
  EXPECT_EXIT(loadTgaTexture(messages, names, path.c_str(), 0), ::testing::ExitedWithCode(0),
              AllOf(Not(HasSubstr("Error")), HasSubstr("grey.tga: a depth of 8 bits")));
}

// Stands for the platform's boxes: says on stderr that it was the one asked.
class EchoingMessages final : public MessageBoxes {
 public:
  void showMessage(const char* text, const char* title, MessageIcon, MessageOwner) override {
    std::fprintf(stderr, "handed box [%s] %s\n", title, text);
  }
};

TEST_F(TextureExitTest, RefusalsAreShownThroughTheMessageBoxesTheUploadsWereHanded) {
  EchoingMessages echo;
  GlTextureUploads uploads(echo);
  const std::string shortFile = dir.write("short.tga", tga(2, 4, 4, 24, {}));
  const std::string missing = dir.file("absent.jpg");
  // The children run in folders of their own, so only the files' names are known.
  EXPECT_EXIT(
      uploads.uploadTexture(TextureKind::Tga, names, shortFile.c_str(), 0),
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("handed box [ERROR] Error loading tga file.\n"), Not(HasSubstr("ERROR: "))));
  EXPECT_EXIT(uploads.uploadTexture(TextureKind::Jpeg, names, missing.c_str(), 0),
              ::testing::ExitedWithCode(0),
              AllOf(HasSubstr("handed box [Error] Unable to load JPG File!\n"),
                    HasSubstr("/absent.jpg: no such file"), Not(HasSubstr("Error: "))));
}

TEST_F(TextureExitTest, UnreadableJpegEndsWithStatusZeroAfterItsMessage) {
  const std::string missing = dir.file("absent.jpg");
  // The children run in folders of their own, so only the files' names are known.
  EXPECT_EXIT(loadJpegTexture(messages, names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("Error: Unable to load JPG File!"));
}

TEST_F(TextureExitTest, JpegDataTheLibraryRejectsEndsWithStatusOneAfterItsMessage) {
  const std::string notJpeg = dir.write("text.jpg", Bytes{'h', 'e', 'l', 'l', 'o'});
  EXPECT_EXIT(loadJpegTexture(messages, names, notJpeg.c_str(), 0), ::testing::ExitedWithCode(1),
              HasSubstr("Not a JPEG file"));
  const std::string empty = dir.write("empty.jpg", Bytes{});
  EXPECT_EXIT(loadJpegTexture(messages, names, empty.c_str(), 0), ::testing::ExitedWithCode(1),
              HasSubstr("Empty input file"));
}

TEST_F(TextureExitTest, UnreadableBmpEndsWithStatusZeroAfterTheLoadersMessage) {
  const std::string missing = dir.file("absent.bmp");
  EXPECT_EXIT(loadBmpTexture(messages, names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
              HasSubstr("ERROR: "));
}

TEST_F(TextureExitTest, FileThatCannotBeOpenedIsNamedWithWhatToDo) {
  // Each kind keeps its reader's own words first.
  struct Case {
    void (*load)(MessageBoxes&, std::uint32_t*, const char*, int);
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
    EXPECT_EXIT(c.load(messages, names, missing.c_str(), 0), ::testing::ExitedWithCode(0),
                HasSubstr(c.readerWords + missing +
                          ": no such file; run vardelix-assets DIR, or start the installed "
                          "vardelix, which sets up its data folder"))
        << c.name;
  }
  std::filesystem::create_directories(dir.file("folder.bmp"));
  EXPECT_EXIT(loadBmpTexture(messages, names, dir.file("folder.bmp").c_str(), 0),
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
