#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// No texture needs more pixels than this. Every reader refuses a larger
// picture before it allocates for it, since a few header bytes can claim
// gigabytes (65535 x 65535 in a TGA, 65500 x 65500 in a JPEG, any size in a
// BMP).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

// A decoded picture on its way from a reader to a texture upload. Row 0 of
// `pixels` is the row at texture coordinate t = 0 (for BMP and JPEG, and for
// bottom-left TGA files, the bottom of the picture); rows are tightly packed,
// channels red, green, blue (then alpha).
struct Image {
  int components = 0;  // bytes per pixel: 3 (red, green, blue) or 4 (then alpha)
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  // The length of one row of `pixels` in bytes.
  std::size_t rowLength() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
  }
};
