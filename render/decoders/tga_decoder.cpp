#include "render/decoders/tga_decoder.h"

#include <string>
#include <utility>

#include "world/bytes.h"

namespace {

ImageRefusal unreadable(const std::string& reason) {
  return tgaUnreadable(reason);
}

// A depth the reader has no decoding for is refused without a box.
ImageRefusal unsupported(const std::string& reason) {
  return {reason, std::nullopt};
}

struct Header {
  std::uint8_t idLength = 0;
  std::uint8_t imageType = 0;
  int width = 0;
  int height = 0;
  int depth = 0;
};

Header readHeader(ByteReader& in) {
  Header h;
  h.idLength = in.u8();
  in.skip(1);  // colour-map type
  h.imageType = in.u8();
  in.skip(9);  // colour-map specification, image origin
  h.width = in.u16();
  h.height = in.u16();
  h.depth = in.u8();
  in.skip(1);  // descriptor: its origin bits are deliberately ignored
  return h;
}

bool runLength(const Header& h) {
  return h.imageType == 10;
}

// Run-length pixels always write three colour bytes; only 24 and 32 bits
// fill a 3- or 4-component block exactly, so other depths are refused.
bool depthRead(const Header& h) {
  return runLength(h) ? h.depth == 24 || h.depth == 32
                      : h.depth == 16 || h.depth == 24 || h.depth == 32;
}

std::uint64_t pixelCountOf(const Header& h) {
  return std::uint64_t(h.width) * std::uint64_t(h.height);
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

std::uint64_t tgaBytesUsable(const std::uint8_t* header, std::size_t size) {
  ByteReader in(header, size < kTgaHeaderBytes ? size : kTgaHeaderBytes);
  const Header h = readHeader(in);
  if (!in.ok()) return size;
  std::uint64_t usable = kTgaHeaderBytes + h.idLength;
  const std::uint64_t pixelCount = pixelCountOf(h);
  if (!depthRead(h) || pixelCount > kMaxImagePixels) return usable;
  // As stored, or, run-length coded, a packet header for every single pixel.
  const std::uint64_t stored = static_cast<std::uint64_t>(h.depth) / 8;
  return usable + pixelCount * (runLength(h) ? 1 + stored : stored);
}

ImageRefusal tgaUnreadable(const std::string& reason) {
  return {reason, ReaderBox{"Error loading tga file.", "ERROR", MessageIcon::None}};
}

ImageRead decodeTga(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const Header h = readHeader(in);
  if (!in.ok()) return unreadable("it ends inside its 18-byte header");
  if (!in.has(h.idLength)) return unreadable("it ends inside its image ID");
  in.skip(h.idLength);

  if (!depthRead(h))
    return unsupported(
        "a depth of " + std::to_string(h.depth) + " bits" +
        (runLength(h) ? " in run-length pixels (24 or 32 are read)" : " (16, 24 or 32 are read)"));
  const std::uint64_t pixelCount = pixelCountOf(h);
  if (pixelCount > kMaxImagePixels)
    return unreadable(std::to_string(h.width) + " x " + std::to_string(h.height) +
                      " pixels, more than the " + std::to_string(kMaxImagePixels) +
                      " a texture may have");

  Image image;
  image.width = h.width;
  image.height = h.height;
  image.components = h.depth == 32 ? 4 : 3;
  if (runLength(h)) return decodeRunLength(in, image);
  const std::uint64_t stored = static_cast<std::uint64_t>(h.depth) / 8;
  if (!in.has(pixelCount, stored)) return unreadable("it ends inside its pixels");
  image.pixels.resize(pixelCount * image.components);
  std::uint8_t* out = image.pixels.data();
  if (h.depth == 16) {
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
