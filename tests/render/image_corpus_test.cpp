// The third-party images of the shared corpus, read as its facts file says.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "render/bmp_reader.h"
#include "render/jpeg_reader.h"
#include "render/tga_reader.h"
#include "tests/render/json_lite.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kCorpus = fs::path(VARDELIX_SHARED_DIR) / "corpus";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture read as three bytes a pixel, of the size the facts give.
void expectRgbOfItsSize(const ImageRead& image, const Json& im, const std::string& name) {
  ASSERT_TRUE(image) << name;
  EXPECT_EQ(image->width, im["width"].asInt()) << name;
  EXPECT_EQ(image->height, im["height"].asInt()) << name;
  EXPECT_EQ(image->components, 3) << name;
  EXPECT_EQ(image->pixels.size(), std::size_t(image->width) * image->height * 3) << name;
}

class ImageCorpusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCorpus / "image_facts.json")) GTEST_SKIP() << "no corpus at " << kCorpus;
    facts = Json::parse(slurp(kCorpus / "image_facts.json"));
    ASSERT_EQ(facts.kind, Json::Object);
  }

  // Every corpus entry whose name starts with the folder and ends with one of
  // the extensions.
  std::vector<std::string> entries(const std::string& folder,
                                   std::initializer_list<const char*> extensions) const {
    std::vector<std::string> out;
    for (const auto& [name, value] : facts.fields) {
      for (const char* ext : extensions)
        if (name.rfind(folder, 0) == 0 && fs::path(name).extension() == ext) out.push_back(name);
    }
    return out;
  }

  Json facts;
};

TEST_F(ImageCorpusTest, TgaFilesOfTheAcceptedKindsMatchTheirFileOrderDecode) {
  int accepted = 0;
  for (const std::string& name : entries("tga/", {".tga"})) {
    const Json& f = facts[name];
    const int type = f["header"]["image_type"].asInt();
    const int depth = f["header"]["bits_per_pixel"].asInt();
    const fs::path path = kCorpus / name;
    auto image = readTga(path.c_str());

    // Colour-mapped and grey files (8-bit, or types 1, 3, 9, 11) are refused:
    // at 8 bits by depth, the 16-bit grey RLE one because it is shorter than
    // its header promises when read as uncompressed.
    const bool acceptedKind = (type == 2 && (depth == 16 || depth == 24 || depth == 32)) ||
                              (type == 10 && (depth == 24 || depth == 32));
    if (!acceptedKind) {
      EXPECT_FALSE(image) << name;
      continue;
    }
    ++accepted;
    ASSERT_TRUE(image) << name;
    const Json& im = f["imagemagick"];
    EXPECT_EQ(image->width, im["width"].asInt()) << name;
    EXPECT_EQ(image->height, im["height"].asInt()) << name;
    // 16-bit pixels carry no usable alpha: three components, whatever the
    // descriptor claims.
    const int components = depth == 16 ? 3 : im["channel_count"].asInt();
    EXPECT_EQ(image->components, components) << name;

    const fs::path stem = fs::path(name).stem();
    fs::path reference = kCorpus / "tga/reference/fileorder" / stem;
    reference += components == 4 ? ".rgba" : ".rgb";
    ASSERT_TRUE(fs::exists(reference)) << reference;
    const std::string expected = slurp(reference);
    EXPECT_TRUE(Bytes(expected.begin(), expected.end()) == image->pixels) << name;
  }
  EXPECT_GE(accepted, 15);
}

TEST_F(ImageCorpusTest, JpegFilesDecodeToRgbOfTheirSizeExceptCmyk) {
  for (const std::string& name : entries("", {".jpeg", ".jpg"})) {
    const Json& im = facts[name]["imagemagick"];
    const fs::path path = kCorpus / name;
    auto image = readJpeg(path.c_str());
    if (im["channel_count"].asInt() == 4) {
      ASSERT_FALSE(image) << name;
      ASSERT_TRUE(image.refusal().box) << name;
      EXPECT_EQ(image.refusal().box->text, "Unable to load JPG File!") << name;
      continue;
    }
    expectRgbOfItsSize(image, im, name);
  }
}

TEST_F(ImageCorpusTest, BmpFilesOfEveryDepthBecomeRgb) {
  for (const std::string& name : entries("", {".bmp"})) {
    const Json& im = facts[name]["imagemagick"];
    const fs::path path = kCorpus / name;
    auto image = readBmp(path.c_str());
    // shortfile is unreadable even to ImageMagick. rgb32bf and rgba32, whose
    // masks SDL's loader has no pixel format for, are read all the same.
    if (im["width"].isNull()) {
      ASSERT_FALSE(image) << name;
      ASSERT_TRUE(image.refusal().box) << name;
      EXPECT_EQ(image.refusal().box->title, std::string("ERROR")) << name;
      continue;
    }
    expectRgbOfItsSize(image, im, name);
  }
}

TEST_F(ImageCorpusTest, BitfieldBmpsHoldTheSamePictureAsTheirPlainRgbTwin) {
  auto plain = readBmp((kCorpus / "bmp/rgb32.bmp").c_str());
  auto bitfields = readBmp((kCorpus / "bmp/rgb32bf.bmp").c_str());
  auto alpha = readBmp((kCorpus / "bmp/rgba32.bmp").c_str());
  ASSERT_TRUE(plain && bitfields && alpha);
  EXPECT_TRUE(bitfields->pixels == plain->pixels);

  // rgba32 differs from rgb32 only where it is not fully opaque; its alpha
  // (mask 0x00ff0000) is byte 2 of each bottom-up, unpadded 4-byte pixel.
  ASSERT_EQ(alpha->pixels.size(), plain->pixels.size());
  const std::string file = slurp(kCorpus / "bmp/rgba32.bmp");
  constexpr std::size_t kPixelOffset = 138;
  const std::size_t count = std::size_t(alpha->width) * alpha->height;
  ASSERT_GE(file.size(), kPixelOffset + count * 4);
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (std::uint8_t(file[kPixelOffset + i * 4 + 2]) != 255) continue;
    ++opaque;
    ASSERT_TRUE(std::equal(alpha->pixels.begin() + i * 3, alpha->pixels.begin() + i * 3 + 3,
                           plain->pixels.begin() + i * 3))
        << "pixel " << i;
  }
  EXPECT_GT(opaque, count / 2);
}

TEST_F(ImageCorpusTest, BmpRowsComeBottomFirstLikeTheSamePictureAsTga) {
  // bricks-color is the same photo as a BMP and as a top-left TGA, whose
  // file-order decode is therefore top row first.
  auto bmp = readBmp((kCorpus / "bmp/bricks-color.bmp").c_str());
  ASSERT_TRUE(bmp);
  const std::string topFirst = slurp(kCorpus / "tga/reference/fileorder/bricks-color.rgb");
  ASSERT_EQ(topFirst.size(), bmp->pixels.size());
  const std::size_t stride = std::size_t(bmp->width) * 3;
  for (int y = 0; y < bmp->height; ++y) {
    const std::size_t from = stride * std::size_t(bmp->height - 1 - y);
    ASSERT_TRUE(std::equal(bmp->pixels.begin() + stride * y, bmp->pixels.begin() + stride * (y + 1),
                           reinterpret_cast<const std::uint8_t*>(topFirst.data()) + from))
        << "row " << y;
  }
}

}  // namespace
