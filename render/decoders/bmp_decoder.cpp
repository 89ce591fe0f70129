#include "render/decoders/bmp_decoder.h"

#include <SDL.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "world/bytes.h"

namespace {

constexpr std::uint32_t kUncompressed = 0;
constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kCoreHeaderSize = 12;
constexpr std::size_t kInfoHeaderSize = 40;
// The largest header whose masks we know where to find (BITMAPV5HEADER).
constexpr std::size_t kMaxHeaderBytes = kFileHeaderSize + 124;

// SDL's loader believes the header: a 54-byte file claiming 30000 x 30000
// pixels got a zeroed 2.7 GB picture (its row arithmetic overflows), and
// every claim within SDL's arithmetic gets its surface allocated before the
// pixels are looked for. So the claims are checked against the picture-size
// limit before SDL sees the file. The reason is empty when the file may go
// on to SDL; what this cannot make sense of goes on too, and SDL's own error
// says why it is no BMP.
std::string checkClaims(const std::uint8_t* data, std::size_t fileSize) {
  if (fileSize > kMaxBmpFileBytes)
    return "the file is " + std::to_string(fileSize) + " bytes, longer than any picture of " +
           std::to_string(kMaxImagePixels) + " pixels";
  ByteReader header(data, fileSize < kFileHeaderSize + kInfoHeaderSize
                              ? fileSize
                              : kFileHeaderSize + kInfoHeaderSize);
  if (header.u8() != 'B' || header.u8() != 'M') return {};
  header.skip(4 + 4);  // file size, reserved
  const std::uint32_t pixelOffset = header.u32();
  const std::uint32_t dibSize = header.u32();
  std::int64_t width, height;
  std::uint32_t depth, compression = kUncompressed;
  if (dibSize == kCoreHeaderSize) {
    width = header.u16();
    height = header.u16();
    header.skip(2);  // planes
    depth = header.u16();
  } else {
    width = header.i32();
    height = header.i32();
    header.skip(2);  // planes
    depth = header.u16();
    if (dibSize >= 20) compression = header.u32();
  }
  // SDL reads a header cut short as zeros and believes the rest: a 31-byte
  // file had it ask for a 4 TB picture.
  if (!header.ok()) return "the file ends inside its header";
  // Negative heights mean top-down rows; negative widths are refused by SDL,
  // but only after their size has been believed.
  const std::uint64_t w = static_cast<std::uint64_t>(width < 0 ? -width : width);
  const std::uint64_t h = static_cast<std::uint64_t>(height < 0 ? -height : height);
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (w * h > kMaxImagePixels)
    return size + ", more than the " + std::to_string(kMaxImagePixels) + " a texture may have";
  const std::uint64_t stride = (w * depth + 31) / 32 * 4;
  if (stride * h > kMaxImagePixels * 4)
    return size + " of " + std::to_string(depth) + " bits, more bytes than any texture may have";
  const bool plain =
      compression == kUncompressed || compression == kBitfields || compression == kAlphaBitfields;
  if (plain && std::uint64_t{pixelOffset} + stride * h > fileSize)
    return "the file ends before the " + size + " its header claims";
  return {};
}

// One channel's place in a pixel word: where it starts, how many bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// Only a single run of set bits has a meaning as a channel.
bool describe(std::uint32_t mask, Channel& channel) {
  if (mask == 0) return false;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint64_t run = std::uint64_t{mask} >> shift;
  if ((run & (run + 1)) != 0) return false;
  int bits = 0;
  while ((run >> bits) != 0) ++bits;
  channel = {mask, shift, bits};
  return true;
}

std::uint8_t extract(std::uint32_t pixel, const Channel& c) {
  const std::uint64_t value = (pixel & c.mask) >> c.shift;
  const std::uint64_t max = (std::uint64_t{1} << c.bits) - 1;
  return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

// SDL 2.26 refuses bit-field layouts it has no pixel format for (the channel
// order of a 32-bit file with alpha, or masks at odd positions), though they
// are ordinary pictures. This reads just those: uncompressed 16- or 32-bit
// BI_BITFIELDS / BI_ALPHABITFIELDS. Anything it doubts is left to SDL's error.
std::optional<Image> readBitfields(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t fileSize = size;
  const std::size_t headBytes = size < kMaxHeaderBytes ? size : kMaxHeaderBytes;
  if (headBytes < kFileHeaderSize + kInfoHeaderSize) return std::nullopt;
  ByteReader header(data, headBytes);
  if (header.u8() != 'B' || header.u8() != 'M') return std::nullopt;
  header.skip(4 + 4);  // file size, reserved
  const std::uint32_t pixelOffset = header.u32();
  const std::uint32_t dibSize = header.u32();
  const std::int32_t width = header.i32();
  const std::int32_t rawHeight = header.i32();
  const std::uint32_t planes = header.u16();
  const std::uint32_t depth = header.u16();
  const std::uint32_t compression = header.u32();
  header.skip(5 * 4);  // image size, resolutions, palette counts
  // 40: masks follow the header; 52 and 56 (V2, V3), 108 (V4), 124 (V5): the
  // masks are inside it. Other sizes are OS/2 layouts with other meanings.
  if (dibSize != 40 && dibSize != 52 && dibSize != 56 && dibSize != 108 && dibSize != 124)
    return std::nullopt;
  if (planes != 1 || (depth != 16 && depth != 32)) return std::nullopt;
  if (compression != kBitfields && compression != kAlphaBitfields) return std::nullopt;

  // An alpha mask follows a 40-byte header only for BI_ALPHABITFIELDS; from
  // V3 on the header always has room for one.
  const std::size_t maskCount = dibSize == kInfoHeaderSize
                                    ? (compression == kAlphaBitfields ? 4 : 3)
                                    : (dibSize >= 56 ? 4 : 3);
  const std::size_t headerEnd =
      kFileHeaderSize + dibSize + (dibSize == kInfoHeaderSize ? 4 * maskCount : 0);
  if (headBytes < headerEnd || pixelOffset < headerEnd) return std::nullopt;
  Channel red, green, blue;
  const std::uint32_t redMask = header.u32();
  const std::uint32_t greenMask = header.u32();
  const std::uint32_t blueMask = header.u32();
  const std::uint32_t alpha = maskCount == 4 ? header.u32() : 0;
  if (!header.ok() || !describe(redMask, red) || !describe(greenMask, green) ||
      !describe(blueMask, blue))
    return std::nullopt;
  if ((red.mask & green.mask) != 0 || (red.mask & blue.mask) != 0 ||
      (green.mask & blue.mask) != 0 || ((red.mask | green.mask | blue.mask) & alpha) != 0)
    return std::nullopt;
  if (depth == 16 && ((red.mask | green.mask | blue.mask | alpha) >> 16) != 0) return std::nullopt;

  // A negative height means the top row comes first; INT32_MIN has no
  // positive counterpart.
  if (width <= 0 || rawHeight == 0 || rawHeight == std::numeric_limits<std::int32_t>::min())
    return std::nullopt;
  const bool topDown = rawHeight < 0;
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h =
      static_cast<std::uint64_t>(topDown ? -std::int64_t{rawHeight} : rawHeight);
  if (w * h > kMaxImagePixels) return std::nullopt;
  const std::uint64_t stride = (w * depth + 31) / 32 * 4;
  if (pixelOffset + stride * h > fileSize) return std::nullopt;

  const std::uint8_t* block = data + pixelOffset;

  Image image;
  image.components = 3;
  image.width = width;
  image.height = static_cast<int>(h);
  image.pixels.resize(static_cast<std::size_t>(w * h * 3));
  for (std::uint64_t row = 0; row < h; ++row) {
    ByteReader src(block + row * stride, static_cast<std::size_t>(stride));
    // Row 0 of the image is the bottom of the picture.
    std::uint8_t* dst = image.pixels.data() + (topDown ? h - 1 - row : row) * w * 3;
    for (std::uint64_t x = 0; x < w; ++x, dst += 3) {
      const std::uint32_t pixel = depth == 16 ? src.u16() : src.u32();
      dst[0] = extract(pixel, red);
      dst[1] = extract(pixel, green);
      dst[2] = extract(pixel, blue);
    }
  }
  return image;
}

// SDL's refusals keep the box they have always had, with SDL's text; ours
// add the line that names the file.
ImageRefusal refuse(const std::string& reason, const std::string& boxText) {
  return {reason, ReaderBox{boxText, "ERROR", MessageIcon::Exclamation}};
}

}  // namespace

ImageRefusal bmpUnreadable(const std::string& reason) {
  return refuse(reason, reason);
}

ImageRead decodeBmp(const std::uint8_t* data, std::size_t size) {
  const std::string claims = checkClaims(data, size);
  if (!claims.empty()) return refuse(claims, claims);
  SDL_Surface* loaded = SDL_LoadBMP_RW(SDL_RWFromConstMem(data, static_cast<int>(size)), 1);
  if (loaded == nullptr) {
    // Kept before our own reader runs, so a refusal shows SDL's reason.
    const std::string sdlError = SDL_GetError();
    if (auto image = readBitfields(data, size)) return std::move(*image);
    return refuse({}, sdlError);
  }
  // Whatever the file's depth (palette, 16, 24, 32 bits), one byte each of
  // red, green, blue; alpha is dropped.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (rgb == nullptr) return refuse({}, SDL_GetError());

  Image image;
  image.components = 3;
  image.width = rgb->w;
  image.height = rgb->h;
  const std::size_t stride = static_cast<std::size_t>(rgb->w) * 3;
  image.pixels.resize(stride * static_cast<std::size_t>(rgb->h));
  if (SDL_MUSTLOCK(rgb)) SDL_LockSurface(rgb);
  // SDL surfaces hold the top row first, with padded rows; the upload wants
  // the bottom row first, tightly packed.
  const auto* src = static_cast<const std::uint8_t*>(rgb->pixels);
  for (int y = 0; y < rgb->h; ++y)
    std::memcpy(image.pixels.data() + stride * static_cast<std::size_t>(rgb->h - 1 - y),
                src + static_cast<std::size_t>(rgb->pitch) * static_cast<std::size_t>(y), stride);
  if (SDL_MUSTLOCK(rgb)) SDL_UnlockSurface(rgb);
  SDL_FreeSurface(rgb);
  return image;
}
