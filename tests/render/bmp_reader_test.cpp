#include "render/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/temp_dir.h"
#include "tools/assets/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BmpReaderTest, GivesTightRgbRowsBottomRowFirst) {
  TempDir dir;
  // 3 wide, so the file's rows are padded to 12 bytes.
  const Bytes topFirst{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::string path = dir.file("p.bmp");
  ASSERT_TRUE(writeBmp(path, 3, 2, topFirst.data()));
  auto image = readBmp(path.c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->components, 3);
  EXPECT_EQ(image->pixels, (Bytes{10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(BmpReaderTest, UnreadableFileShowsTheLoadersErrorText) {
  setenv("VARDELIX_NO_MODAL", "1", 1);
  TempDir dir;
  const std::string garbage = dir.write("g.bmp", Bytes{'n', 'o', 't', ' ', 'b', 'm', 'p'});
  for (const std::string& path : {garbage, dir.file("absent.bmp")}) {
    testing::internal::CaptureStderr();
    auto image = readBmp(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image) << path;
    // The title, then SDL's own text, which is never empty.
    EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << err;
    EXPECT_GT(err.size(), std::string("ERROR: \n").size()) << err;
  }
}

}  // namespace
