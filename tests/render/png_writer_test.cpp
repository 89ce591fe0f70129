/*
 * Round-trips frames through writePng and decodePng, checks that unusable input comes back as
 * false with an error text, and pins the screenshot file names. Frames go in bottom row first and
 * come out top row first, so the comparison flips the rows.
 */
#include "render/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "render/screenshot.h"
#include "tests/render/png_decode.h"
#include "tests/render/temp_dir.h"

namespace {

// Every byte differs, so a swapped row, a padded row or a lost channel shows.
std::vector<std::uint8_t> pattern(int width, int height, int channels) {
  std::vector<std::uint8_t> p(std::size_t(width) * height * channels);
  // Multiplying by the odd number 7 gives no repeat within 256 bytes, and the largest frame used
  // here has 4 * 4 * 4 = 64.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return p;
}

// A failed open returns false with error untouched, so a test that also wants an error text can
// tell it from a refusal by writePng.
bool writeFile(const std::string& path, int width, int height, int channels,
               const std::vector<std::uint8_t>& pixels, std::string& error) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = writePng(out, width, height, channels, pixels.data(), error);
  // Closing flushes the stream; the decoder opens the file by name and would otherwise miss
  // buffered bytes.
  std::fclose(out);
  return ok;
}

// The decoder's first row is the frame's last: the frame came bottom row first.
TEST(PngWriter, DecodesToTheFrameTopRowFirst) {
  struct Case {
    int width, height, channels;
  };
  const Case cases[] = {{5, 3, 3}, {3, 4, 4}, {1, 1, 3}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" +
                 std::to_string(c.channels));
    const std::vector<std::uint8_t> frame = pattern(c.width, c.height, c.channels);
    const std::string path = dir.file("frame.png");
    std::string error;
    ASSERT_TRUE(writeFile(path, c.width, c.height, c.channels, frame, error)) << error;
    // Alpha is requested just for four-channel frames, so decoded and source rows have the same
    // stride.
    const DecodedPng png = decodePng(path, c.channels == 4);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
    EXPECT_EQ(png.channels, c.channels);
    const std::size_t stride = std::size_t(c.width) * c.channels;
    // For the 5x3x3 frame the stride is 15, so decoded row 0, bytes 0 to 14, is compared with
    // frame bytes 30 to 44.
    for (int y = 0; y < c.height; ++y)
      for (std::size_t i = 0; i < stride; ++i)
        ASSERT_EQ(png.pixels[y * stride + i], frame[(c.height - 1 - y) * stride + i])
            << "row " << y << " byte " << i;
  }
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
  TempDir dir;
  // 64 bytes, more than the 4 * 4 * 2 = 32 that the two-channel case describes.
  const std::vector<std::uint8_t> frame = pattern(4, 4, 4);
  struct Case {
    const char* what;
    int width, height, channels;
  };
  const Case cases[] = {
      {"two bytes a pixel", 4, 4, 2}, {"no width", 0, 4, 3}, {"negative height", 4, -1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(writeFile(dir.file("bad.png"), c.width, c.height, c.channels, frame, error));
    EXPECT_FALSE(error.empty());
  }
  // A stream that cannot take the bytes: libpng's failure comes back, no crash.
  std::FILE* readOnly = std::fopen(dir.write("ro.png", {1}).c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  std::string error;
  EXPECT_FALSE(writePng(readOnly, 4, 4, 4, frame.data(), error));
  // The arguments are valid here, so the error has to come from libpng's write failing rather than
  // from the argument checks.
  EXPECT_NE(error.find("libpng"), std::string::npos) << error;
  std::fclose(readOnly);
}

TEST(ScreenshotName, IsTheLocalTimeWithASuffixForLaterAttempts) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so a tm_mon of 2 is March and prints as 03.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  EXPECT_EQ(screenshotName(when, 1), "vardelix-20240307-090503.png");
  // The suffix is the attempt number itself, unpadded, and starts at 2.
  EXPECT_EQ(screenshotName(when, 2), "vardelix-20240307-090503-2.png");
  EXPECT_EQ(screenshotName(when, 12), "vardelix-20240307-090503-12.png");
}

}  // namespace
