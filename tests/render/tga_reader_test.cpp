#include "render/tga_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/render/temp_dir.h"
#include "tests/render/tga_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class TgaReaderTest : public ::testing::Test {
 protected:
  ImageRead read(const Bytes& bytes) { return readTga(dir.write("t.tga", bytes).c_str()); }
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
  const char* reason;
};

TEST_F(TgaReaderTest, RefusesUnsupportedDepthsWithoutABoxAndTruncatedFilesWithTheMessage) {
  const Refusal cases[] = {
      {"8-bit grey", tga(3, 2, 1, 8, {1, 2}), false, "a depth of 8 bits (16, 24 or 32 are read)"},
      {"8-bit colour-mapped", tga(1, 2, 1, 8, {1, 2}), false,
       "a depth of 8 bits (16, 24 or 32 are read)"},
      {"15-bit", tga(2, 1, 1, 15, {1, 2}), false, "a depth of 15 bits (16, 24 or 32 are read)"},
      {"run-length 16-bit", tga(10, 1, 1, 16, {0x80, 1, 2}), false,
       "a depth of 16 bits in run-length pixels (24 or 32 are read)"},
      {"run-length 8-bit", tga(10, 1, 1, 8, {0x80, 1}), false,
       "a depth of 8 bits in run-length pixels"},
      {"short header", Bytes(10, 0), true, "it ends inside its 18-byte header"},
      {"ID longer than the file", withIdLength(tga(2, 1, 1, 24, {3, 2, 1}), 40), true,
       "it ends inside its image ID"},
      {"uncompressed missing a pixel", tga(2, 2, 1, 24, {1, 2, 3}), true,
       "it ends inside its pixels"},
      {"16-bit missing a byte", tga(2, 1, 1, 16, {1}), true, "it ends inside its pixels"},
      {"run-length cut inside a packet", tga(10, 4, 1, 24, {0x83, 1, 2}), true,
       "it ends inside its pixels"},
      {"run-length cut between packets", tga(10, 300, 1, 24, {0xFF, 1, 2, 3, 0xFF, 1, 2, 3}), true,
       "it ends inside its pixels"},
      {"huge run-length picture in a tiny file", tga(10, 65535, 65535, 32, {0xFF, 1, 2, 3, 4}),
       true, "65535 x 65535 pixels, more than the 67108864 a texture may have"},
      // Just over 2^26 pixels from 2.6 MB: a quarter of a gigabyte of pixels.
      {"whole run-length file past the pixel limit", runLengthFile(8193, 8193), true,
       "8193 x 8193 pixels, more than the 67108864"},
  };
  for (const Refusal& c : cases) {
    auto image = readTga(dir.write("t.tga", c.bytes).c_str());
    ASSERT_FALSE(image) << c.name;
    const ImageRefusal& refusal = image.refusal();
    EXPECT_EQ(refusal.box && refusal.box->text == "Error loading tga file.", c.message) << c.name;
    // Whether a box shows or not, the refusal says why.
    EXPECT_EQ(refusal.reason.rfind(c.reason, 0), 0u) << c.name << ": " << refusal.reason;
  }
}

TEST_F(TgaReaderTest, MissingFileShowsTheMessage) {
  auto image = readTga(dir.file("absent.tga").c_str());
  ASSERT_FALSE(image);
  ASSERT_TRUE(image.refusal().box);
  EXPECT_EQ(image.refusal().box->text, "Error loading tga file.");
  EXPECT_EQ(image.refusal().reason, "it cannot be opened: No such file or directory");
}

// A texture name can point anywhere. An endless device of zeros is a header
// of depth 0, refused at once; an endless stream behind a good header is read
// no further than its picture can use (here one 3-byte pixel), counted by
// what a writer gets into a pipe before the reader lets go of it.
TEST_F(TgaReaderTest, EndlessInputIsReadNoFurtherThanThePictureNeeds) {
  auto zeros = readTga("/dev/zero");
  ASSERT_FALSE(zeros);
  EXPECT_FALSE(zeros.refusal().box);
  EXPECT_EQ(zeros.refusal().reason, "a depth of 0 bits (16, 24 or 32 are read)");

  const std::string fifo = dir.file("endless.tga");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);
  std::size_t written = 0;
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    Bytes chunk = tga(2, 1, 1, 24, {3, 2, 1});
    chunk.resize(65536, 0xAB);
    // Until the reader closes its end; past 64 MB it has read far too much.
    while (written < (std::size_t{64} << 20)) {
      const ssize_t n = ::write(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
      chunk.assign(65536, 0xAB);
    }
    ::close(fd);
  });
  auto image = readTga(fifo.c_str());
  writer.join();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (Bytes{1, 2, 3}));
  // What the reader buffered, plus what the pipe holds.
  EXPECT_LT(written, std::size_t{1} << 20);
}

}  // namespace
