#include "render/bmp_reader.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// A bit-field BMP: with a 40-byte header the masks follow it, with a larger
// one they sit inside it. `pixels` are in file order, one word per pixel.
struct BitfieldBmp {
  std::uint32_t dibSize = 40;
  std::uint32_t compression = 3;
  std::uint16_t depth = 32;
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::vector<std::uint32_t> masks;
  std::vector<std::uint32_t> pixels;

  Bytes bytes() const {
    Bytes out;
    auto put = [&out](std::uint64_t v, int n) {
      for (int i = 0; i < n; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    const std::uint32_t headerEnd = 14 + dibSize + (dibSize == 40 ? 4 * masks.size() : 0);
    const std::uint32_t stride = (std::uint32_t(width) * depth + 31) / 32 * 4;
    const std::uint32_t rows = std::uint32_t(height < 0 ? -height : height);
    out.push_back('B');
    out.push_back('M');
    put(headerEnd + stride * rows, 4);
    put(0, 4);
    put(headerEnd, 4);
    put(dibSize, 4);
    put(std::uint32_t(width), 4);
    put(std::uint32_t(height), 4);
    put(1, 2);
    put(depth, 2);
    put(compression, 4);
    put(stride * rows, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 8);
    for (std::uint32_t m : masks) put(m, 4);
    out.resize(headerEnd, 0);
    for (std::uint32_t row = 0; row < rows; ++row) {
      for (std::int32_t x = 0; x < width; ++x) put(pixels.at(row * width + x), depth / 8);
      out.resize(headerEnd + stride * (row + 1), 0);
    }
    return out;
  }
};

TEST(BmpReaderTest, ReadsBitfieldLayoutsSdlHasNoFormatFor) {
  struct Case {
    const char* what;
    BitfieldBmp file;
    Bytes bottomFirst;
  };
  const std::vector<Case> cases = {
      // Green at bits 4..11 and red at the top: SDL knows no such format.
      {"40-byte header, masks after it, bottom-up",
       {40,
        3,
        32,
        2,
        2,
        {0xff000000, 0x00000ff0, 0x00ff0000},
        {0x10a02030, 0x20b03040, 0x30c04050, 0x40d05060}},
       {0x10, 0x03, 0xa0, 0x20, 0x04, 0xb0, 0x30, 0x05, 0xc0, 0x40, 0x06, 0xd0}},
      // Red in the high byte, alpha between it and green, as in the corpus's
      // rgba32; alpha is dropped.
      {"124-byte header with alpha, top-down",
       {124,
        3,
        32,
        2,
        -2,
        {0xff000000, 0x0000ff00, 0x000000ff, 0x00ff0000},
        {0x01000203, 0x04ff0506, 0x07800809, 0x0a7f0b0c}},
       {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
      // 16 bits: red in the top 6, green 5, blue 5; 3 wide pads the row by 2
      // bytes. Each channel is scaled so that its largest value is 255.
      {"16 bits with unequal channel widths",
       {40, 3, 16, 3, 1, {0xfc00, 0x03e0, 0x001f}, {0xfc00, 0x03e0, 0x8210}},
       {255, 0, 0, 0, 255, 0, 130, 132, 132}},
  };
  setenv("VARDELIX_NO_MODAL", "1", 1);
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("b.bmp", c.file.bytes());
    testing::internal::CaptureStderr();
    auto image = readBmp(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(image) << c.what << ": " << err;
    EXPECT_EQ(image->width, c.file.width) << c.what;
    EXPECT_EQ(image->height, c.file.height < 0 ? -c.file.height : c.file.height) << c.what;
    EXPECT_EQ(image->components, 3) << c.what;
    EXPECT_EQ(image->pixels, c.bottomFirst) << c.what;
  }
}

TEST(BmpReaderTest, InconsistentBitfieldHeadersShowSdlsErrorText) {
  const BitfieldBmp good{40, 3, 32, 2, 2, {0xff000000, 0x00000ff0, 0x00ff0000}, {1, 2, 3, 4}};
  struct Case {
    const char* what;
    std::function<Bytes()> make;
  };
  auto with = [&good](auto change) {
    return [good, change] {
      BitfieldBmp f = good;
      change(f);
      return f.bytes();
    };
  };
  const std::vector<Case> cases = {
      {"zero mask", with([](BitfieldBmp& f) { f.masks[1] = 0; })},
      {"overlapping masks", with([](BitfieldBmp& f) { f.masks[1] = 0x01000ff0; })},
      {"mask with a gap", with([](BitfieldBmp& f) { f.masks[1] = 0x00000f0f; })},
      {"alpha over a colour", with([](BitfieldBmp& f) {
         f.dibSize = 124;
         f.masks.push_back(0x00000010);
       })},
      {"16-bit mask above bit 15", with([](BitfieldBmp& f) {
         f.depth = 16;
         f.masks = {0x001f, 0x07e0, 0x1f0000};
       })},
      {"pixel block one byte short",
       [&good] {
         Bytes b = good.bytes();
         b.pop_back();
         return b;
       }},
      {"pixel offset inside the masks",
       [&good] {
         Bytes b = good.bytes();
         b[10] = 60;
         return b;
       }},
      // Sides whose product overflows 32 bits, far past the pixel cap.
      {"huge sides",
       [&good] {
         Bytes b = good.bytes();
         for (int i : {18, 19, 20, 22, 23, 24}) b[i] = 0xff;
         b[21] = b[25] = 0x7f;
         return b;
       }},
      {"most negative height",
       [&good] {
         Bytes b = good.bytes();
         b[22] = b[23] = b[24] = 0;
         b[25] = 0x80;
         return b;
       }},
  };
  setenv("VARDELIX_NO_MODAL", "1", 1);
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("bad.bmp", c.make());
    testing::internal::CaptureStderr();
    auto image = readBmp(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image) << c.what;
    // SDL's reason for refusing, not something our own reader made up.
    EXPECT_EQ(err, "ERROR: " + std::string(SDL_GetError()) + "\n") << c.what;
    EXPECT_GT(err.size(), std::string("ERROR: \n").size()) << c.what;
  }
}

}  // namespace
