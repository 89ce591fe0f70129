/*
 * Writes small JPEG files with writeJpeg, decodes them with readJpeg or decodeJpegBytes, and
 * checks size, row order, channel order and refusals. JPEG is lossy, so colours are compared as
 * row means within a tolerance; pixel bytes must match exactly just between the channels of one
 * grey pixel and between two decodes of the same file. A result is either a picture to dereference
 * or a refusal to question, so the ASSERT on it has to come before either use.
 */
#include "render/jpeg_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/render/temp_dir.h"
#include "tools/assets/image_writers.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A progressive colour JPEG of exactly `scans` scans: one scan of the DC
// coefficients of all three components, then scans of a single AC
// coefficient of a single component (at most 189 of them).
void writeProgressive(const std::string& path, int width, int height, int scans) {
  // One DC scan and 3 * 63 AC scans make 190 entries at most, so scans must lie between 1 and 190;
  // a larger request stops at 190 and fails the ASSERT below.
  std::vector<jpeg_scan_info> script;
  // The zeroed Ss, Se, Ah and Al make this a scan of the DC coefficient alone, at full precision.
  jpeg_scan_info dc{};
  dc.comps_in_scan = 3;
  for (int c = 0; c < 3; ++c) dc.component_index[c] = c;
  script.push_back(dc);
  // The size test also ends the later components once the count is reached: for 5 scans, component
  // 0 supplies k = 1 to 4 and components 1 and 2 add nothing.
  for (int c = 0; c < 3; ++c)
    for (int k = 1; k <= 63 && static_cast<int>(script.size()) < scans; ++k) {
      jpeg_scan_info ac{};
      ac.comps_in_scan = 1;
      ac.component_index[0] = c;
      // Ss and Se bound the band of coefficients, so equal values put a single one in the scan. An
      // AC scan of a progressive file may hold just one component, hence a scan per component.
      ac.Ss = k;
      ac.Se = k;
      script.push_back(ac);
    }
  ASSERT_EQ(static_cast<int>(script.size()), scans);
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 7);
  // The script is handed over as a bare pointer, so the vector has to stay alive and unchanged
  // until writeJpeg returns.
  ASSERT_TRUE(writeJpeg(path, width, height, rgb.data(), 90, {3, JCS_RGB, script.data(), scans}));
}

class JpegReaderTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so names such as most.jpg can recur without
  // meeting in one folder.
  TempDir dir;
};

// Mean of one channel over a row of the decoded picture.
double rowMean(const Image& image, int row, int channel) {
  double sum = 0;
  // At a width of 16 a row is 48 bytes, so row 2, x 1, channel 0 is byte 2 * 48 + 3 = 99. The row
  // must be below the height and the channel below 3.
  for (int x = 0; x < image.width; ++x)
    sum += image.pixels[static_cast<std::size_t>(row) * image.rowLength() + x * 3 + channel];
  return sum / image.width;
}

TEST_F(JpegReaderTest, ScanlinesAreStoredBottomUp) {
  // Top row A light, B middle, C dark; the writer subsamples colour 2x2.
  constexpr int kWidth = 16;
  const std::uint8_t shades[3] = {240, 128, 16};
  Bytes rgb;
  // Each shade fills one row of 48 bytes, first shade at the top. Equal channels carry no colour
  // difference, so colour subsampling cannot bleed one row into the next.
  for (std::uint8_t shade : shades)
    for (int x = 0; x < kWidth * 3; ++x) rgb.push_back(shade);
  const std::string path = dir.file("rows.jpg");
  ASSERT_TRUE(writeJpeg(path, kWidth, 3, rgb.data(), 100));

  auto image = readJpeg(path.c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, kWidth);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->components, 3);
  EXPECT_EQ(image->rowLength(), std::size_t{kWidth} * 3);
  ASSERT_EQ(image->pixels.size(), std::size_t{kWidth} * 3 * 3);
  // The shades are 112 apart and the tolerance is 12, so a picture stored top row first fails on
  // rows 0 and 2.
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(rowMean(*image, 0, channel), 16, 12);   // C
    EXPECT_NEAR(rowMean(*image, 1, channel), 128, 12);  // B
    EXPECT_NEAR(rowMean(*image, 2, channel), 240, 12);  // A
  }
}

TEST_F(JpegReaderTest, ColourChannelsComeOutInRedGreenBlueOrder) {
  Bytes rgb;
  // A red far from the blue exposes swapped channels: in blue-first order channel 0 would read
  // about 40 where 220 is expected. The flat colour keeps compression error within the tolerance
  // of 6.
  for (int i = 0; i < 8 * 8; ++i) rgb.insert(rgb.end(), {220, 30, 40});
  const std::string path = dir.file("red.jpg");
  ASSERT_TRUE(writeJpeg(path, 8, 8, rgb.data(), 100));
  auto image = readJpeg(path.c_str());
  ASSERT_TRUE(image);
  EXPECT_NEAR(rowMean(*image, 4, 0), 220, 6);
  EXPECT_NEAR(rowMean(*image, 4, 1), 30, 6);
  EXPECT_NEAR(rowMean(*image, 4, 2), 40, 6);
}

TEST_F(JpegReaderTest, GreyscaleIsExpandedToThreeEqualChannels) {
  Bytes grey;
  // Source rows 0 and 1 are light, 2 and 3 dark, so decoded row 0, the bottom one, must be dark.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) grey.push_back(static_cast<std::uint8_t>(y < 2 ? 200 : 40));
  const std::string path = dir.file("grey.jpg");
  ASSERT_TRUE(writeJpeg(path, 8, 4, grey.data(), 100, {1, JCS_GRAYSCALE}));
  auto image = readJpeg(path.c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->components, 3);
  ASSERT_EQ(image->pixels.size(), std::size_t{8} * 4 * 3);
  // Steps pixel by pixel. Equality is exact here, as the three channels are copies of one grey
  // value however lossy that value is.
  for (std::size_t i = 0; i < image->pixels.size(); i += 3) {
    EXPECT_EQ(image->pixels[i], image->pixels[i + 1]);
    EXPECT_EQ(image->pixels[i], image->pixels[i + 2]);
  }
  EXPECT_NEAR(rowMean(*image, 0, 0), 40, 12);  // bottom
  EXPECT_NEAR(rowMean(*image, 3, 0), 200, 12);
}

TEST_F(JpegReaderTest, CmykAndMissingFilesAreRefusedWithTheMessage) {
  const std::string cmyk = dir.file("cmyk.jpg");
  const Bytes ink(8 * 8 * 4, 100);
  ASSERT_TRUE(writeJpeg(cmyk, 8, 8, ink.data(), 100, {4, JCS_CMYK}));
  // The first file exists but has four components, and the second is never created; both must give
  // the same box.
  for (const std::string& path : {cmyk, dir.file("absent.jpg")}) {
    auto image = readJpeg(path.c_str());
    ASSERT_FALSE(image) << path;
    ASSERT_TRUE(image.refusal().box) << path;
    EXPECT_EQ(image.refusal().box->text, "Unable to load JPG File!") << path;
    // The std::string operand makes this a comparison of characters, which EXPECT_EQ would not do
    // for two C strings.
    EXPECT_EQ(image.refusal().box->title, std::string("Error")) << path;
  }
}

// Hundreds of scans over a large picture stalled start-up for most of a
// minute; a file with more than the limit is refused with the JPEG message.
TEST_F(JpegReaderTest, ProgressiveFilesOfMoreScansThanTheLimitAreRefused) {
  const std::string most = dir.file("most.jpg");
  // Exactly the limit is still accepted; the second file, one scan longer, must be refused, which
  // pins the boundary from both sides.
  writeProgressive(most, 16, 16, kMaxJpegScans);
  auto image = readJpeg(most.c_str());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 16);

  const std::string tooMany = dir.file("many.jpg");
  writeProgressive(tooMany, 16, 16, kMaxJpegScans + 1);
  auto refused = readJpeg(tooMany.c_str());
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.refusal().box);
  EXPECT_EQ(refused.refusal().box->text, "Unable to load JPG File!");
  EXPECT_EQ(refused.refusal().reason, "more than " + std::to_string(kMaxJpegScans) + " scans");
}

// From memory the library's errors come back as a refusal with its message,
// where the file reader's standard error manager ends the program; the
// scan limit holds there too, and a whole file decodes as the reader does.
TEST_F(JpegReaderTest, BytesInMemoryDecodeAsTheFileAndDataTheLibraryRejectsIsRefused) {
  const std::string path = dir.file("most.jpg");
  writeProgressive(path, 16, 16, kMaxJpegScans);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto fromFile = readJpeg(path.c_str());
  auto fromMemory = decodeJpegBytes(file.data(), file.size());
  ASSERT_TRUE(fromFile);
  ASSERT_TRUE(fromMemory);
  EXPECT_EQ(fromMemory->pixels, fromFile->pixels);

  const Bytes notJpeg{'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
  // Twenty bytes keep the start of a real JPEG but end well before its tables are complete, so the
  // library recognises the format and then runs out of data.
  const Bytes cut(file.begin(), file.begin() + 20);
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  for (const Case& c :
       {Case{"not a JPEG", notJpeg, "Not a JPEG file"}, Case{"empty", Bytes{}, "Empty input file"},
        Case{"cut inside its header", cut, ""}}) {
    auto refused = decodeJpegBytes(c.bytes.data(), c.bytes.size());
    ASSERT_FALSE(refused) << c.what;
    EXPECT_NE(refused.refusal().reason, "") << c.what;
    // The expected words may stand anywhere in the reason, so text around them does not fail the
    // case.
    EXPECT_NE(refused.refusal().reason.find(c.reason), std::string::npos)
        << c.what << ": " << refused.refusal().reason;
    ASSERT_TRUE(refused.refusal().box) << c.what;
    EXPECT_EQ(refused.refusal().box->text, "Unable to load JPG File!") << c.what;
  }

  const std::string tooMany = dir.file("many.jpg");
  writeProgressive(tooMany, 16, 16, kMaxJpegScans + 1);
  std::ifstream many(tooMany, std::ios::binary);
  const Bytes manyBytes((std::istreambuf_iterator<char>(many)), std::istreambuf_iterator<char>());
  auto limited = decodeJpegBytes(manyBytes.data(), manyBytes.size());
  ASSERT_FALSE(limited);
  // The same reason as from a file shows that the scan limit also applies to memory input.
  EXPECT_EQ(limited.refusal().reason, "more than " + std::to_string(kMaxJpegScans) + " scans");
}

}  // namespace
