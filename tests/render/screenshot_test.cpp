/*
 * Draws with plain GL clears, saves the frame with saveScreenshot and inspects the files it
 * leaves. One test decodes the picture and samples pixels around a known corner; the other
 * occupies the expected names first and checks that nothing is overwritten.
 */
#include "render/screenshot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/render/gl_fixture.h"
#include "tests/render/png_decode.h"
#include "tests/render/temp_dir.h"

namespace {

using ScreenshotTest = GlTest;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file holds the frame as drawn: its size, the top-left corner where GL
// drew it and the background elsewhere.
TEST_F(ScreenshotTest, WritesTheFrameIntoANewFolder) {
  // glClear obeys the scissor box, so the test must be off for the blue to cover the whole frame.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, kHeight - 100, 200, 100);  // GL counts rows from the bottom
  glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);

  TempDir dir;
  // Neither folder level exists yet, so the save has to create both.
  const std::string folder = dir.file("data/screenshots");
  std::string path, error;
  ASSERT_TRUE(saveScreenshot(folder, path, error)) << error;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), folder);
  // rfind with position 0 can match just at the start, which makes this a prefix test.
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("vardelix-", 0), 0u) << path;

  const DecodedPng png = decodePng(path, false);
  ASSERT_TRUE(png.ok);
  ASSERT_EQ(png.width, kWidth);
  ASSERT_EQ(png.height, kHeight);
  auto pixel = [&png](int x, int yFromTop) {
    const std::size_t i = (std::size_t(yFromTop) * kWidth + x) * 3;
    return std::vector<int>{png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]};
  };
  // The yellow box spans x 0 to 199 and the top rows 0 to 99. The samples at (199, 99), (200, 10)
  // and (10, 100) sit on either side of its edges, so an offset of one pixel or a flipped picture
  // fails.
  EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(pixel(199, 99), (std::vector<int>{255, 255, 0}));
  EXPECT_EQ(pixel(200, 10), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(pixel(10, 100), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), (std::vector<int>{0, 0, 255}));
}

// Names for the next several seconds are taken already: the shot takes a
// suffix and every earlier file keeps its bytes.
TEST_F(ScreenshotTest, NeverReplacesAFile) {
  glClear(GL_COLOR_BUFFER_BIT);
  TempDir dir;
  const std::string folder = dir.file("shots");
  std::filesystem::create_directories(folder);
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  // Thirty seconds of names are taken because the clock may tick between this loop and the saves.
  for (int s = 0; s < 30; ++s) {
    const std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    taken.push_back(folder + "/" + screenshotName(local, 1));
    std::ofstream(taken.back()) << "taken";
  }
  std::string first, second, error;
  ASSERT_TRUE(saveScreenshot(folder, first, error)) << error;
  ASSERT_TRUE(saveScreenshot(folder, second, error)) << error;
  EXPECT_NE(first, second);
  // The first attempt's name is occupied, so the first shot gets -2. The second gets -3 within the
  // same second, or -2 under a later time, so it is just required to differ.
  EXPECT_NE(first.find("-2.png"), std::string::npos) << first;
  for (const std::string& p : taken) EXPECT_EQ(contents(p), "taken") << p;
  EXPECT_TRUE(decodePng(first, false).ok);
  EXPECT_TRUE(decodePng(second, false).ok);
}

}  // namespace
