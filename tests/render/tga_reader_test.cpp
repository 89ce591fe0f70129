#include "render/tga_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes tga(int type, int width, int height, int depth, const Bytes& body, const Bytes& id = {},
          std::uint8_t descriptor = 0) {
  Bytes b(18 + id.size() + body.size(), 0);
  std::copy(id.begin(), id.end(), b.begin() + 18);
  std::copy(body.begin(), body.end(), b.begin() + 18 + static_cast<std::ptrdiff_t>(id.size()));
  b[0] = static_cast<std::uint8_t>(id.size());
  b[2] = static_cast<std::uint8_t>(type);
  b[12] = static_cast<std::uint8_t>(width & 0xFF);
  b[13] = static_cast<std::uint8_t>(width >> 8);
  b[14] = static_cast<std::uint8_t>(height & 0xFF);
  b[15] = static_cast<std::uint8_t>(height >> 8);
  b[16] = static_cast<std::uint8_t>(depth);
  b[17] = descriptor;
  return b;
}

class TgaReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("VARDELIX_NO_MODAL", "1", 1); }
  std::optional<Image> read(const Bytes& bytes) {
    return readTga(dir.write("t.tga", bytes).c_str());
  }
  TempDir dir;
};

TEST_F(TgaReaderTest, SixteenBitShiftsEachChannelWithoutReplicationAndIgnoresTopBit) {
  // 0x7FFF, 0x8000, 0x001F, little-endian.
  auto image = read(tga(2, 3, 1, 16, {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->components, 3);
  EXPECT_EQ(image->pixels, (Bytes{248, 248, 248, 0, 0, 0, 0, 0, 248}));
}

TEST_F(TgaReaderTest, TwentyFourBitSwapsToRgbAndKeepsFileRowOrderWhateverTheOrigin) {
  // Stored rows: (1,2,3)(4,5,6) then (7,8,9)(10,11,12), each pixel blue first.
  const Bytes body{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  const Bytes expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (std::uint8_t descriptor : {0x00, 0x20}) {  // bottom-left, top-left
    auto image = read(tga(2, 2, 2, 24, body, {}, descriptor));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->components, 3);
    EXPECT_EQ(image->pixels, expected) << "descriptor " << int(descriptor);
  }
}

TEST_F(TgaReaderTest, ThirtyTwoBitKeepsAlphaInPlace) {
  auto image = read(tga(2, 2, 1, 32, {30, 20, 10, 255, 3, 2, 1, 7}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->components, 4);
  EXPECT_EQ(image->pixels, (Bytes{10, 20, 30, 255, 1, 2, 3, 7}));
}

TEST_F(TgaReaderTest, IdFieldIsSkippedBeforeThePixels) {
  auto image = read(tga(2, 1, 1, 24, {3, 2, 1}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (Bytes{1, 2, 3}));
}

TEST_F(TgaReaderTest, RunLengthPacketsOfEveryKindAndRunsAcrossRows) {
  // 100 x 3 = 300 pixels: raw 0x7F (128, crosses into row 1), run 0x80 (1),
  // run 0xFF (128, crosses into row 2), raw 0x2A (43) to the end.
  Bytes body{0x7F};
  for (int i = 0; i < 128; ++i) body.insert(body.end(), {std::uint8_t(i), 0, 1});
  body.insert(body.end(), {0x80, 50, 60, 70});
  body.insert(body.end(), {0xFF, 5, 6, 7});
  body.push_back(0x2A);
  for (int i = 0; i < 43; ++i) body.insert(body.end(), {9, std::uint8_t(i), 8});
  auto image = read(tga(10, 100, 3, 24, body));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->pixels.size(), 300u * 3);
  auto px = [&](int i) {
    return Bytes(image->pixels.begin() + i * 3, image->pixels.begin() + i * 3 + 3);
  };
  for (int i = 0; i < 128; ++i) EXPECT_EQ(px(i), (Bytes{1, 0, std::uint8_t(i)})) << i;
  EXPECT_EQ(px(128), (Bytes{70, 60, 50}));
  for (int i = 129; i < 257; ++i) EXPECT_EQ(px(i), (Bytes{7, 6, 5})) << i;
  for (int i = 0; i < 43; ++i) EXPECT_EQ(px(257 + i), (Bytes{8, std::uint8_t(i), 9})) << i;
}

TEST_F(TgaReaderTest, RunLengthThirtyTwoBitCarriesAlpha) {
  auto image = read(tga(10, 3, 1, 32, {0x82, 1, 2, 3, 4}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->components, 4);
  EXPECT_EQ(image->pixels, (Bytes{3, 2, 1, 4, 3, 2, 1, 4, 3, 2, 1, 4}));
}

TEST_F(TgaReaderTest, PacketsRunningPastTheLastPixelStopAtThePicturesEnd) {
  // A run of 128 and a raw packet of 128 into a 2-pixel picture.
  auto run = read(tga(10, 2, 1, 24, {0xFF, 1, 2, 3}));
  ASSERT_TRUE(run);
  EXPECT_EQ(run->pixels, (Bytes{3, 2, 1, 3, 2, 1}));
  auto raw = read(tga(10, 2, 1, 24, {0x7F, 1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->pixels, (Bytes{3, 2, 1, 6, 5, 4}));
}

Bytes withIdLength(Bytes b, std::uint8_t length) {
  b[0] = length;
  return b;
}

// A whole run-length file of 128-pixel runs, so only its size can refuse it.
Bytes runLengthFile(int width, int height) {
  const std::size_t packets = (std::size_t(width) * std::size_t(height) + 127) / 128;
  Bytes body;
  body.reserve(packets * 5);
  for (std::size_t i = 0; i < packets; ++i) body.insert(body.end(), {0xFF, 1, 2, 3, 4});
  return tga(10, width, height, 32, body);
}

struct Refusal {
  const char* name;
  Bytes bytes;
  bool message;  // "Error loading tga file." shown
};

TEST_F(TgaReaderTest, RefusesUnsupportedDepthsSilentlyAndTruncatedFilesWithTheMessage) {
  const Refusal cases[] = {
      {"8-bit grey", tga(3, 2, 1, 8, {1, 2}), false},
      {"8-bit colour-mapped", tga(1, 2, 1, 8, {1, 2}), false},
      {"15-bit", tga(2, 1, 1, 15, {1, 2}), false},
      {"run-length 16-bit", tga(10, 1, 1, 16, {0x80, 1, 2}), false},
      {"run-length 8-bit", tga(10, 1, 1, 8, {0x80, 1}), false},
      {"short header", Bytes(10, 0), true},
      {"ID longer than the file", withIdLength(tga(2, 1, 1, 24, {3, 2, 1}), 40), true},
      {"uncompressed missing a pixel", tga(2, 2, 1, 24, {1, 2, 3}), true},
      {"16-bit missing a byte", tga(2, 1, 1, 16, {1}), true},
      {"run-length cut inside a packet", tga(10, 4, 1, 24, {0x83, 1, 2}), true},
      {"run-length cut between packets", tga(10, 300, 1, 24, {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}), true},
      {"huge run-length picture in a tiny file", tga(10, 65535, 65535, 32, {0xFF, 1, 2, 3, 4}),
       true},
      // Just over 2^26 pixels from 2.6 MB: a quarter of a gigabyte of pixels.
      {"whole run-length file past the pixel limit", runLengthFile(8193, 8193), true},
  };
  for (const Refusal& c : cases) {
    testing::internal::CaptureStderr();
    auto image = read(c.bytes);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image) << c.name;
    EXPECT_EQ(err.find("Error loading tga file.") != std::string::npos, c.message)
        << c.name << ": " << err;
  }
}

TEST_F(TgaReaderTest, MissingFileShowsTheMessage) {
  testing::internal::CaptureStderr();
  auto image = readTga(dir.file("absent.tga").c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(image);
  EXPECT_NE(err.find("ERROR: Error loading tga file."), std::string::npos) << err;
}

// A texture name can point anywhere; an endless device is refused once it is
// longer than any picture could be, instead of filling memory.
TEST_F(TgaReaderTest, EndlessFileIsRefusedWithTheMessage) {
  testing::internal::CaptureStderr();
  auto image = readTga("/dev/zero");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(image);
  EXPECT_NE(err.find("ERROR: Error loading tga file."), std::string::npos) << err;
}

}  // namespace
