#include "render/bmp_reader.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "platform/message_box.h"

namespace {

// As for JPEG: a few header bytes must not be able to ask for gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;

constexpr std::uint32_t kBitfields = 3;
constexpr std::uint32_t kAlphaBitfields = 6;
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// The largest header whose masks we know where to find (BITMAPV5HEADER).
constexpr std::size_t kMaxHeaderBytes = kFileHeaderSize + 124;

std::optional<Image> unreadable(const char* text) {
  showMessage(text, "ERROR", MessageIcon::Exclamation, MessageOwner::ProgramWindow);
  return std::nullopt;
}

std::uint32_t le16(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}
std::uint32_t le32(const std::uint8_t* p) {
  return le16(p) | le16(p + 2) << 16;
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
std::optional<Image> readBitfields(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto fileSize = static_cast<std::uint64_t>(end);
  in.seekg(0);

  std::uint8_t head[kMaxHeaderBytes] = {};
  const std::size_t headBytes =
      static_cast<std::size_t>(fileSize < kMaxHeaderBytes ? fileSize : kMaxHeaderBytes);
  if (!in.read(reinterpret_cast<char*>(head), static_cast<std::streamsize>(headBytes)))
    return std::nullopt;
  if (headBytes < kFileHeaderSize + kInfoHeaderSize || head[0] != 'B' || head[1] != 'M')
    return std::nullopt;

  const std::uint32_t pixelOffset = le32(head + 10);
  const std::uint32_t dibSize = le32(head + 14);
  const auto width = static_cast<std::int32_t>(le32(head + 18));
  const auto rawHeight = static_cast<std::int32_t>(le32(head + 22));
  const std::uint32_t planes = le16(head + 26);
  const std::uint32_t depth = le16(head + 28);
  const std::uint32_t compression = le32(head + 30);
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
  if (!describe(le32(head + 54), red) || !describe(le32(head + 58), green) ||
      !describe(le32(head + 62), blue))
    return std::nullopt;
  const std::uint32_t alpha = maskCount == 4 ? le32(head + 66) : 0;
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
  if (w * h > kMaxPixels) return std::nullopt;
  const std::uint64_t stride = (w * depth + 31) / 32 * 4;
  if (pixelOffset + stride * h > fileSize) return std::nullopt;

  std::string block(static_cast<std::size_t>(stride * h), '\0');
  in.seekg(static_cast<std::streamoff>(pixelOffset));
  if (!in.read(block.data(), static_cast<std::streamsize>(block.size()))) return std::nullopt;

  Image image;
  image.components = 3;
  image.width = width;
  image.height = static_cast<int>(h);
  image.pixels.resize(static_cast<std::size_t>(w * h * 3));
  const std::size_t bytesPerPixel = depth / 8;
  for (std::uint64_t row = 0; row < h; ++row) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(block.data()) + row * stride;
    // Row 0 of the image is the bottom of the picture.
    std::uint8_t* dst = image.pixels.data() + (topDown ? h - 1 - row : row) * w * 3;
    for (std::uint64_t x = 0; x < w; ++x, src += bytesPerPixel, dst += 3) {
      const std::uint32_t pixel = depth == 16 ? le16(src) : le32(src);
      dst[0] = extract(pixel, red);
      dst[1] = extract(pixel, green);
      dst[2] = extract(pixel, blue);
    }
  }
  return image;
}

}  // namespace

std::optional<Image> readBmp(const char* path) {
  SDL_Surface* loaded = SDL_LoadBMP(path);
  if (loaded == nullptr) {
    // Kept before our own reader runs, so a refusal shows SDL's reason.
    const std::string sdlError = SDL_GetError();
    if (auto image = readBitfields(path)) return image;
    return unreadable(sdlError.c_str());
  }
  // Whatever the file's depth (palette, 16, 24, 32 bits), one byte each of
  // red, green, blue; alpha is dropped.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  if (rgb == nullptr) return unreadable(SDL_GetError());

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
