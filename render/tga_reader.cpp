#include "render/tga_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "platform/message_box.h"

namespace {

// As for the other kinds: a run-length file expands up to a hundredfold, so a
// few megabytes could otherwise ask for gigabytes. No texture needs more.
constexpr std::size_t kMaxPixels = std::size_t{1} << 26;

// Reads from the whole file held in memory; any read past the end clears `ok`
// for good and yields zeros, so a truncated file is noticed once at the end of
// a decode instead of at every byte.
class ByteCursor {
 public:
  explicit ByteCursor(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::uint8_t u8() {
    if (pos_ >= bytes_.size()) {
      ok_ = false;
      return 0;
    }
    return bytes_[pos_++];
  }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    const std::uint16_t hi = u8();
    return static_cast<std::uint16_t>(lo | (hi << 8));
  }
  void skip(std::size_t n) {
    if (n > remaining()) {
      pos_ = bytes_.size();
      ok_ = false;
      return;
    }
    pos_ += n;
  }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool ok() const { return ok_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The largest picture we accept, 2^26 pixels of 4 bytes, needs at most this
// much even as worst-case run-length packets; anything longer (a device such
// as /dev/zero, say) is not a picture and would only exhaust memory.
constexpr std::size_t kMaxTgaFileBytes = std::size_t{512} << 20;

bool readWholeFile(std::FILE* file, std::vector<std::uint8_t>& out) {
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (out.size() + got > kMaxTgaFileBytes) return false;
    out.insert(out.end(), chunk, chunk + got);
  }
  return std::ferror(file) == 0;
}

std::optional<Image> unreadable() {
  showMessage("Error loading tga file.", "ERROR", MessageIcon::None, MessageOwner::ProgramWindow);
  return std::nullopt;
}

// One stored pixel (blue, green, red[, alpha]) written as red, green, blue[, alpha].
void copyPixel(ByteCursor& in, int components, std::uint8_t* out) {
  const std::uint8_t b = in.u8();
  const std::uint8_t g = in.u8();
  const std::uint8_t r = in.u8();
  out[0] = r;
  out[1] = g;
  out[2] = b;
  if (components == 4) out[3] = in.u8();
}

}  // namespace

std::optional<Image> readTga(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return unreadable();
  std::vector<std::uint8_t> bytes;
  const bool readOk = readWholeFile(file, bytes);
  std::fclose(file);
  if (!readOk) return unreadable();

  ByteCursor in(std::move(bytes));
  const std::uint8_t idLength = in.u8();
  in.skip(1);  // colour-map type
  const std::uint8_t imageType = in.u8();
  in.skip(9);  // colour-map specification, image origin
  const int width = in.u16();
  const int height = in.u16();
  const int depth = in.u8();
  in.skip(1);  // descriptor: its origin bits are deliberately ignored
  // A colour map, if any, is not skipped: pixels are taken to follow the ID.
  in.skip(idLength);
  if (!in.ok()) return unreadable();

  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const bool tooLarge = pixelCount > kMaxPixels;
  Image image;
  image.width = width;
  image.height = height;

  if (imageType == 10) {
    // Run-length pixels always write three colour bytes; only 24 and 32 bits
    // fill a 3- or 4-component block exactly, so other depths are refused.
    if (depth != 24 && depth != 32) return std::nullopt;
    const int components = depth / 8;
    // Even the best-compressed file needs one packet of 1 + components bytes
    // per 128 pixels; a file shorter than that cannot be whole, and checking
    // first keeps a tiny file from asking for a huge block.
    const std::size_t minimumBytes = (pixelCount + 127) / 128 * (1 + components);
    if (tooLarge || in.remaining() < minimumBytes) return unreadable();
    image.components = components;
    image.pixels.resize(pixelCount * components);
    std::uint8_t* out = image.pixels.data();
    std::size_t produced = 0;
    while (produced < pixelCount && in.ok()) {
      const std::uint8_t h = in.u8();
      // A packet that would run past the last pixel stops at the picture's end.
      if (h < 128) {
        std::size_t count = std::size_t{h} + 1;
        if (count > pixelCount - produced) count = pixelCount - produced;
        for (std::size_t i = 0; i < count; ++i, out += components) copyPixel(in, components, out);
        produced += count;
      } else {
        std::size_t count = std::size_t{h} - 127;
        if (count > pixelCount - produced) count = pixelCount - produced;
        copyPixel(in, components, out);
        out += components;
        for (std::size_t i = 1; i < count; ++i, out += components)
          for (int c = 0; c < components; ++c) out[c] = out[c - components];
        produced += count;
      }
    }
    if (!in.ok()) return unreadable();
    return image;
  }

  if (depth == 16) {
    if (tooLarge || in.remaining() < pixelCount * 2) return unreadable();
    image.components = 3;
    image.pixels.resize(pixelCount * 3);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t i = 0; i < pixelCount; ++i, out += 3) {
      // x RRRRR GGGGG BBBBB; the top bit is not alpha here, and the low three
      // bits of each widened channel stay 0.
      const std::uint16_t v = in.u16();
      out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
      out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
      out[2] = static_cast<std::uint8_t>((v & 31) << 3);
    }
    return image;
  }

  if (depth == 24 || depth == 32) {
    const int components = depth / 8;
    if (tooLarge || in.remaining() < pixelCount * components) return unreadable();
    image.components = components;
    image.pixels.resize(pixelCount * components);
    std::uint8_t* out = image.pixels.data();
    for (std::size_t i = 0; i < pixelCount; ++i, out += components) copyPixel(in, components, out);
    return image;
  }

  return std::nullopt;
}
