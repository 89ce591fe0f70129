/*
 * Runs the TGA, BMP and JPEG loaders against a live GL context and reads the result back out of
 * GL. Each test writes small images into a temporary directory and passes a path and a slot of
 * `names` to a loader, then queries the texture that is bound at that moment. The query helpers
 * take no texture name, so they rely on the loader leaving its new texture bound; comparing
 * bound() with the slot confirms that. Sizes stay tiny so that whole levels can be compared texel
 * by texel.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "render/texture_loader.h"
#include "tests/render/gl_fixture.h"
#include "tests/render/temp_dir.h"
#include "tools/assets/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class TextureUploadTest : public GlTest {
 protected:
  static GLint textureParameter(GLenum name) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    return v;
  }
  static GLint levelParameter(int level, GLenum name) {
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, name, &v);
    return v;
  }
  static GLuint bound() {
    GLint v = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    return static_cast<GLuint>(v);
  }
  // `bytes` must cover the whole of level 0 in `format`, because glGetTexImage is told no buffer
  // size. Pack alignment 1 keeps rows tight: at the default of 4, a 2-pixel RGB row of 6 bytes
  // would be padded to 8 and a 12-byte buffer overrun.
  static Bytes level0(GLenum format, int bytes) {
    Bytes out(bytes);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
    return out;
  }

  TempDir dir;
  std::uint32_t names[2] = {0, 0};
};

// Builds an uncompressed true-colour file with no image ID. Only the low byte of each dimension is
// written, so width and height must stay below 256.
Bytes tga(int width, int height, int depth, const Bytes& body) {
  Bytes b(18 + body.size(), 0);
  std::copy(body.begin(), body.end(), b.begin() + 18);
  b[2] = 2;
  b[12] = static_cast<std::uint8_t>(width);
  b[14] = static_cast<std::uint8_t>(height);
  b[16] = static_cast<std::uint8_t>(depth);
  return b;
}

TEST_F(TextureUploadTest, ThirtyTwoBitTgaBecomesAnRgbaMipmappedTextureInTheGivenSlot) {
  // A marker in the slot that is not asked for, to show that loading into slot 1 leaves slot 0
  // alone.
  names[0] = 77;
  // Stored bottom row first: (10,20,30,40) (50,60,70,80) / (1,2,3,4) (5,6,7,8).
  const std::string path =
      dir.write("a.tga", tga(2, 2, 32, {30, 20, 10, 40, 70, 60, 50, 80, 3, 2, 1, 4, 7, 6, 5, 8}));
  loadTgaTexture(messages, names, path.c_str(), 1);
  EXPECT_EQ(names[0], 77u);
  ASSERT_NE(names[1], 0u);
  EXPECT_EQ(bound(), names[1]);
  EXPECT_GT(levelParameter(0, GL_TEXTURE_ALPHA_SIZE), 0);
  EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 1) << "the mipmap chain is built";
  EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
  EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  // The file holds blue first, so its 30, 20, 10, 40 comes back as 10, 20, 30, 40. Row order is
  // unchanged, since GL also counts texel rows from the bottom.
  EXPECT_EQ(level0(GL_RGBA, 16), (Bytes{10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(TextureUploadTest, TwentyFourBitRowsAreReadTightlyPacked) {
  // 2 pixels of 3 bytes: rows of 6, which a 4-byte alignment would misread.
  const std::string path =
      dir.write("b.tga", tga(2, 2, 24, {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
  loadTgaTexture(messages, names, path.c_str(), 0);
  ASSERT_NE(names[0], 0u);
  EXPECT_EQ(levelParameter(0, GL_TEXTURE_ALPHA_SIZE), 0);
  EXPECT_EQ(level0(GL_RGB, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(TextureUploadTest, BmpAndJpegUseTheirFiltersAndBottomRowFirst) {
  // Top row red, bottom row blue, as the writers take them.
  Bytes rgb;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Bytes px = y < 4 ? Bytes{250, 0, 0} : Bytes{0, 0, 250};
      rgb.insert(rgb.end(), px.begin(), px.end());
    }
  const std::string bmp = dir.file("c.bmp");
  const std::string jpeg = dir.file("c.jpg");
  ASSERT_TRUE(writeBmp(bmp, 8, 8, rgb.data()));
  ASSERT_TRUE(writeJpeg(jpeg, 8, 8, rgb.data(), 100));

  struct Case {
    void (*load)(MessageBoxes&, std::uint32_t*, const char*, int);
    std::string path;
    GLint minFilter;
  };
  // Both loaders run on slot 0, so the second one starts with the first one's texture name in
  // `before`.
  for (const Case& c : {Case{loadBmpTexture, bmp, GL_LINEAR},
                        Case{loadJpegTexture, jpeg, GL_LINEAR_MIPMAP_NEAREST}}) {
    const std::uint32_t before = names[0];
    c.load(messages, names, c.path.c_str(), 0);
    ASSERT_NE(names[0], 0u) << c.path;
    EXPECT_NE(names[0], before) << "every upload makes a new texture";
    EXPECT_EQ(bound(), names[0]);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), c.minFilter) << c.path;
    EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.path;
    // Level 3 is the end of the chain for 8 x 8 (8, 4, 2, 1), so BMP has mipmaps too although its
    // filter does not use them.
    EXPECT_EQ(levelParameter(3, GL_TEXTURE_WIDTH), 1) << c.path;
    const Bytes texels = level0(GL_RGB, 8 * 8 * 3);
    // Index 2 is the blue byte of the first texel and 168 the red byte of the first texel in row
    // 7. The bound of 200 under a written 250 leaves room for JPEG loss.
    EXPECT_GT(texels[2], 200) << c.path << ": texel row 0 is the bottom (blue)";
    EXPECT_GT(texels[7 * 8 * 3], 200) << c.path << ": the last texel row is the top (red)";
  }
}

TEST_F(TextureUploadTest, PlatformUploadsGoToTheUploadOfTheirKind) {
  Bytes rgb(4 * 4 * 3, 128);
  const std::string bmp = dir.file("d.bmp");
  const std::string jpeg = dir.file("d.jpg");
  ASSERT_TRUE(writeBmp(bmp, 4, 4, rgb.data()));
  ASSERT_TRUE(writeJpeg(jpeg, 4, 4, rgb.data(), 100));
  const std::string tgaPath = dir.write("d.tga", tga(1, 1, 32, {1, 2, 3, 4}));

  struct Case {
    TextureKind kind;
    std::string path;
    GLint minFilter;
    bool alpha;
  } cases[] = {{TextureKind::Bmp, bmp, GL_LINEAR, false},
               {TextureKind::Jpeg, jpeg, GL_LINEAR_MIPMAP_NEAREST, false},
               {TextureKind::Tga, tgaPath, GL_LINEAR_MIPMAP_NEAREST, true}};
  GlTextureUploads uploads{messages};
  for (const Case& c : cases) {
    // Cleared each time so that a name left by the previous kind cannot pass for a new upload.
    names[1] = 0;
    uploads.uploadTexture(c.kind, names, c.path.c_str(), 1);
    ASSERT_NE(names[1], 0u) << c.path;
    EXPECT_EQ(bound(), names[1]) << c.path;
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), c.minFilter) << c.path;
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_ALPHA_SIZE) > 0, c.alpha) << c.path;
  }
  names[0] = 5;
  uploads.uploadTexture(TextureKind::Tga, names, nullptr, 0);
  EXPECT_EQ(names[0], 5u) << "an absent path does nothing";
}

}  // namespace
