#include "render/bmp_reader.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/render/temp_dir.h"
#include "tools/assets/image_writers.h"
#include "world/bytes.h"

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
  TempDir dir;
  const std::string garbage = dir.write("g.bmp", Bytes{'n', 'o', 't', ' ', 'b', 'm', 'p'});
  for (const std::string& path : {garbage, dir.file("absent.bmp")}) {
    auto image = readBmp(path.c_str());
    ASSERT_FALSE(image) << path;
    // SDL's own text, which is never empty, and no reason of our own.
    ASSERT_TRUE(image.refusal().box) << path;
    EXPECT_EQ(image.refusal().box->title, std::string("ERROR"));
    EXPECT_FALSE(image.refusal().box->text.empty()) << path;
    EXPECT_EQ(image.refusal().reason, "") << path;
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
    ByteWriter out;
    const std::uint32_t headerEnd = 14 + dibSize + (dibSize == 40 ? 4 * masks.size() : 0);
    const std::uint32_t stride = (std::uint32_t(width) * depth + 31) / 32 * 4;
    const std::uint32_t rows = std::uint32_t(height < 0 ? -height : height);
    out.text("BM", 2);
    out.u32(headerEnd + stride * rows);
    out.u32(0);
    out.u32(headerEnd);
    out.u32(dibSize);
    out.i32(width);
    out.i32(height);
    out.u16(1);
    out.u16(depth);
    out.u32(compression);
    out.u32(stride * rows);
    out.u32(2835);
    out.u32(2835);
    out.zeros(8);
    for (std::uint32_t m : masks) out.u32(m);
    out.zeros(headerEnd - out.size());
    for (std::uint32_t row = 0; row < rows; ++row) {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint32_t pixel = pixels.at(row * width + x);
        if (depth == 16)
          out.u16(static_cast<std::uint16_t>(pixel));
        else
          out.u32(pixel);
      }
      out.zeros(headerEnd + stride * (row + 1) - out.size());
    }
    return out.bytes();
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
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("b.bmp", c.file.bytes());
    auto image = readBmp(path.c_str());
    ASSERT_TRUE(image) << c.what << ": " << image.refusal().reason;
    EXPECT_EQ(image->width, c.file.width) << c.what;
    EXPECT_EQ(image->height, c.file.height < 0 ? -c.file.height : c.file.height) << c.what;
    EXPECT_EQ(image->components, 3) << c.what;
    EXPECT_EQ(image->pixels, c.bottomFirst) << c.what;
  }
}

// Headers our own reader doubts are left to SDL, whose reason the box shows;
// claims past what the file or the picture-size limit allows are refused
// before SDL reads anything, with our reason in the box and the refusal.
TEST(BmpReaderTest, InconsistentBitfieldHeadersAreRefusedWithTheirReason) {
  const BitfieldBmp good{40, 3, 32, 2, 2, {0xff000000, 0x00000ff0, 0x00ff0000}, {1, 2, 3, 4}};
  struct Case {
    const char* what;
    std::function<Bytes()> make;
    const char* ours = nullptr;  // none: SDL's error text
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
       },
       "the file ends before the 2 x 2 pixels its header claims"},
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
       },
       "2147483647 x 2147483647 pixels, more than the 67108864 a texture may have"},
      {"most negative height",
       [&good] {
         Bytes b = good.bytes();
         b[22] = b[23] = b[24] = 0;
         b[25] = 0x80;
         return b;
       },
       "2 x -2147483648 pixels, more than the 67108864 a texture may have"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("bad.bmp", c.make());
    auto image = readBmp(path.c_str());
    ASSERT_FALSE(image) << c.what;
    const ImageRefusal& refusal = image.refusal();
    ASSERT_TRUE(refusal.box) << c.what;
    if (c.ours) {
      EXPECT_EQ(refusal.box->text, c.ours) << c.what;
      EXPECT_EQ(refusal.reason, c.ours) << c.what;
      continue;
    }
    // SDL's reason for refusing, not something our own reader made up.
    EXPECT_EQ(refusal.box->text, SDL_GetError()) << c.what;
    EXPECT_FALSE(refusal.box->text.empty()) << c.what;
    EXPECT_EQ(refusal.reason, "") << c.what;
  }
}

// A plain BMP header of either kind, its pixels left out: what a few bytes
// can claim.
Bytes plainHeader(std::uint32_t dibSize, std::int32_t width, std::int32_t height,
                  std::uint16_t depth, std::size_t fileSize) {
  ByteWriter out;
  out.text("BM", 2);
  out.u32(static_cast<std::uint32_t>(fileSize));
  out.u32(0);
  out.u32(14 + dibSize);
  out.u32(dibSize);
  if (dibSize == 12) {
    out.u16(static_cast<std::uint16_t>(width));
    out.u16(static_cast<std::uint16_t>(height));
    out.u16(1);
    out.u16(depth);
  } else {
    out.i32(width);
    out.i32(height);
    out.u16(1);
    out.u16(depth);
    out.zeros(dibSize - 16);
  }
  out.zeros(fileSize > out.size() ? fileSize - out.size() : 0);
  return out.bytes();
}

// SDL's loader believes its header: 30000 x 30000 in 54 bytes came back as a
// zeroed 2.7 GB picture that crashed the upload, and every claim within its
// arithmetic gets its surface before the pixels are looked for.
TEST(BmpReaderTest, ClaimsPastThePictureLimitAreRefusedBeforeSdlReadsTheFile) {
  struct Case {
    const char* what;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"30000 x 30000 in 54 bytes", plainHeader(40, 30000, 30000, 24, 54),
       "30000 x 30000 pixels, more than the 67108864 a texture may have"},
      {"127 x 4194559 in 1288 bytes", plainHeader(40, 127, 4194559, 8, 1288),
       "127 x 4194559 pixels, more than the 67108864 a texture may have"},
      {"top-down 10000 x 10000", plainHeader(40, 10000, -10000, 24, 54),
       "10000 x -10000 pixels, more than the 67108864 a texture may have"},
      {"old 12-byte header, 65535 x 65535", plainHeader(12, 65535, 65535, 24, 26),
       "65535 x 65535 pixels, more than the 67108864 a texture may have"},
      {"within the pixels, past the bytes", plainHeader(40, 8192, 8192, 64, 54),
       "8192 x 8192 pixels of 64 bits, more bytes than any texture may have"},
      {"within the limit, but no pixels", plainHeader(40, 8192, 8192, 24, 54),
       "the file ends before the 8192 x 8192 pixels its header claims"},
      // SDL read the missing fields as zeros and asked for 4 TB (found by
      // fuzzing).
      {"header cut short after the sizes",
       [] {
         Bytes b = plainHeader(40, 30000, 30000, 24, 54);
         b.resize(31);
         return b;
       }(),
       "the file ends inside its header"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.write("brick.bmp", c.file);
    auto image = readBmp(path.c_str());
    ASSERT_FALSE(image) << c.what;
    ASSERT_TRUE(image.refusal().box) << c.what;
    EXPECT_EQ(image.refusal().box->text, c.reason) << c.what;
    EXPECT_EQ(image.refusal().reason, c.reason) << c.what;
  }

  // A file longer than any picture within the limit can be (sparse, so it
  // costs no disk), whatever its header says.
  const std::string path = dir.write("long.bmp", plainHeader(40, 2, 2, 24, 70));
  ASSERT_EQ(::truncate(path.c_str(), 300 << 20), 0);
  auto longFile = readBmp(path.c_str());
  ASSERT_FALSE(longFile);
  EXPECT_EQ(longFile.refusal().reason.rfind(
                "the file is 314572800 bytes, longer than any picture of 67108864 pixels", 0),
            0u)
      << longFile.refusal().reason;
}

}  // namespace
