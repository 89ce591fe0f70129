// The procedural floor and particle textures, read back through the readers
// the program uses for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "render/bmp_reader.h"
#include "render/tga_reader.h"
#include "tests/render/temp_dir.h"
#include "tools/assets/textures.h"

namespace {

class TextureAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("data/texture"));
    ASSERT_TRUE(writeTextures(dir.file("")));
  }
  TempDir dir;
};

TEST_F(TextureAssetsTest, ParticleSpriteIsAWhiteGlowFadingToTransparentAtItsRim) {
  auto atom = readTga(dir.file("data/texture/atom.tga").c_str());
  ASSERT_TRUE(atom);
  ASSERT_EQ(atom->components, 4);
  const int n = atom->width;
  ASSERT_EQ(atom->height, n);
  auto texel = [&](int x, int y) { return &atom->pixels[(std::size_t(y) * n + x) * 4]; };
  const std::uint8_t* centre = texel(n / 2, n / 2);
  EXPECT_GT(centre[3], 240);
  EXPECT_GT(centre[0], 240);
  EXPECT_TRUE(centre[0] == centre[1] && centre[1] == centre[2]) << "white, so colour tints it";
  for (int x : {0, n - 1})
    for (int y : {0, n - 1}) EXPECT_EQ(texel(x, y)[3], 0) << x << "," << y;
  EXPECT_EQ(texel(0, n / 2)[3], 0);
  // Alpha depends on the distance from the centre only and falls with it.
  for (int r = 1; r < n / 2; ++r) {
    EXPECT_LE(texel(n / 2 + r, n / 2)[3], texel(n / 2 + r - 1, n / 2)[3]) << r;
    EXPECT_NEAR(texel(n / 2, n / 2 + r)[3], texel(n / 2 + r, n / 2)[3], 1) << r;
  }
  EXPECT_GT(texel(n / 2 + n / 4, n / 2)[3], 60) << "soft, not a thin dot";
  EXPECT_LT(texel(n / 2 + n / 4, n / 2)[3], 160) << "a glow fading out, not a solid disc";
  // White to the corners: no dark outline, and the lines drawn with the
  // sprite's corner texel still bound keep their own colour.
  for (int x : {0, n / 4, n / 2, n - 1}) {
    const std::uint8_t* p = texel(x, 0);
    EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x;
  }
}

TEST_F(TextureAssetsTest, FloorIsMostlyRedBrickAndTilesWithoutASeam) {
  auto brick = readBmp(dir.file("data/texture/brick.bmp").c_str());
  ASSERT_TRUE(brick);
  const int w = brick->width, h = brick->height;
  ASSERT_GE(w, 128);
  ASSERT_GE(h, 128);
  auto px = [&](int x, int y) { return &brick->pixels[(std::size_t(y) * w + x) * 3]; };
  int red = 0;
  double edgeStep = 0, innerStep = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = px(x, y);
      red += p[0] > p[1] + 40 && p[0] > p[2] + 40;
    }
  EXPECT_GT(red, w * h / 2);
  // Across the wrap the picture changes no more than between neighbouring
  // columns inside it.
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < 3; ++c) {
      edgeStep += std::abs(px(w - 1, y)[c] - px(0, y)[c]);
      innerStep += std::abs(px(w / 2, y)[c] - px(w / 2 + 1, y)[c]);
    }
  EXPECT_LT(edgeStep, innerStep * 2);
  // Neither a flat colour nor a test pattern: bricks vary from one another.
  std::set<int> shades;
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 7) shades.insert(px(x, y)[0] / 8);
  EXPECT_GT(shades.size(), 8u);
}

TEST_F(TextureAssetsTest, WritingTwiceGivesTheSameBytes) {
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string brick = slurp(dir.file("data/texture/brick.bmp"));
  const std::string atom = slurp(dir.file("data/texture/atom.tga"));
  ASSERT_TRUE(writeTextures(dir.file("")));
  EXPECT_EQ(slurp(dir.file("data/texture/brick.bmp")), brick);
  EXPECT_EQ(slurp(dir.file("data/texture/atom.tga")), atom);
}

}  // namespace
