#include "render/tga_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "world/bytes.h"

namespace {

constexpr std::uint64_t kHeaderBytes = 18;

ImageRefusal unreadable(const std::string& reason) {
  return {reason, ReaderBox{"Error loading tga file.", "ERROR", MessageIcon::None}};
}

// A depth the reader has no decoding for is refused without a box.
ImageRefusal unsupported(const std::string& reason) {
  return {reason, std::nullopt};
}

// Appends at most n more bytes of the file to out, fewer where it ends. The
// caller asks only for what the picture can use, so a file of any length
// (a link to /dev/zero, say) is never read further than that.
void readUpTo(std::FILE* file, std::uint64_t n, std::vector<std::uint8_t>& out) {
  std::uint8_t chunk[65536];
  while (n > 0) {
    const std::size_t want = n < sizeof chunk ? static_cast<std::size_t>(n) : sizeof chunk;
    const std::size_t got = std::fread(chunk, 1, want, file);
    out.insert(out.end(), chunk, chunk + got);
    n -= got;
    if (got < want) return;
  }
}

// One stored pixel (blue, green, red[, alpha]) written as red, green, blue[, alpha].
void copyPixel(ByteReader& in, int components, std::uint8_t* out) {
  const std::uint8_t b = in.u8();
  const std::uint8_t g = in.u8();
  const std::uint8_t r = in.u8();
  out[0] = r;
  out[1] = g;
  out[2] = b;
  if (components == 4) out[3] = in.u8();
}

ImageRead decodeRunLength(ByteReader& in, Image& image) {
  const std::uint64_t pixelCount = std::uint64_t(image.width) * std::uint64_t(image.height);
  const int components = image.components;
  // Even the best-compressed file needs one packet of 1 + components bytes
  // per 128 pixels; a file shorter than that cannot be whole, and checking
  // first keeps a tiny file from asking for a huge block.
  if (!in.has((pixelCount + 127) / 128, 1 + components))
    return unreadable("it ends inside its pixels");
  image.pixels.resize(pixelCount * components);
  std::uint8_t* out = image.pixels.data();
  std::uint64_t produced = 0;
  while (produced < pixelCount && in.ok()) {
    const std::uint8_t h = in.u8();
    // A packet that would run past the last pixel stops at the picture's end.
    if (h < 128) {
      std::uint64_t count = std::uint64_t{h} + 1;
      if (count > pixelCount - produced) count = pixelCount - produced;
      for (std::uint64_t i = 0; i < count; ++i, out += components) copyPixel(in, components, out);
      produced += count;
    } else {
      std::uint64_t count = std::uint64_t{h} - 127;
      if (count > pixelCount - produced) count = pixelCount - produced;
      copyPixel(in, components, out);
      out += components;
      for (std::uint64_t i = 1; i < count; ++i, out += components)
        for (int c = 0; c < components; ++c) out[c] = out[c - components];
      produced += count;
    }
  }
  if (!in.ok()) return unreadable("it ends inside its pixels");
  return std::move(image);
}

}  // namespace

ImageRead readTga(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return unreadable(std::string("it cannot be opened: ") + std::strerror(errno));
  std::vector<std::uint8_t> head;
  readUpTo(file, kHeaderBytes, head);
  ByteReader header(head);
  const std::uint8_t idLength = header.u8();
  header.skip(1);  // colour-map type
  const std::uint8_t imageType = header.u8();
  header.skip(9);  // colour-map specification, image origin
  const int width = header.u16();
  const int height = header.u16();
  const int depth = header.u8();
  header.skip(1);  // descriptor: its origin bits are deliberately ignored
  // A colour map, if any, is not skipped: pixels are taken to follow the ID.
  std::vector<std::uint8_t> id;
  if (header.ok()) readUpTo(file, idLength, id);
  const bool readFailed = std::ferror(file) != 0;
  if (readFailed || !header.ok() || id.size() < idLength) {
    std::fclose(file);
    if (readFailed) return unreadable("it cannot be read");
    return unreadable(header.ok() ? "it ends inside its image ID"
                                  : "it ends inside its 18-byte header");
  }

  // Run-length pixels always write three colour bytes; only 24 and 32 bits
  // fill a 3- or 4-component block exactly, so other depths are refused.
  const bool runLength = imageType == 10;
  if (runLength ? depth != 24 && depth != 32 : depth != 16 && depth != 24 && depth != 32) {
    std::fclose(file);
    return unsupported(
        "a depth of " + std::to_string(depth) + " bits" +
        (runLength ? " in run-length pixels (24 or 32 are read)" : " (16, 24 or 32 are read)"));
  }
  const std::uint64_t pixelCount = std::uint64_t(width) * std::uint64_t(height);
  if (pixelCount > kMaxImagePixels) {
    std::fclose(file);
    return unreadable(std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, more than the " + std::to_string(kMaxImagePixels) +
                      " a texture may have");
  }

  Image image;
  image.width = width;
  image.height = height;
  image.components = depth == 32 ? 4 : 3;
  const std::uint64_t stored = depth / 8;
  // The most the pixels can take: as stored, or, run-length coded, a packet
  // header for every single pixel.
  std::vector<std::uint8_t> pixelBytes;
  readUpTo(file, pixelCount * (runLength ? 1 + stored : stored), pixelBytes);
  const bool pixelsFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (pixelsFailed) return unreadable("it cannot be read");
  ByteReader in(pixelBytes);

  if (runLength) return decodeRunLength(in, image);
  if (!in.has(pixelCount, stored)) return unreadable("it ends inside its pixels");
  image.pixels.resize(pixelCount * image.components);
  std::uint8_t* out = image.pixels.data();
  if (depth == 16) {
    for (std::uint64_t i = 0; i < pixelCount; ++i, out += 3) {
      // x RRRRR GGGGG BBBBB; the top bit is not alpha here, and the low three
      // bits of each widened channel stay 0.
      const std::uint16_t v = in.u16();
      out[0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
      out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
      out[2] = static_cast<std::uint8_t>((v & 31) << 3);
    }
    return image;
  }
  for (std::uint64_t i = 0; i < pixelCount; ++i, out += image.components)
    copyPixel(in, image.components, out);
  return image;
}
