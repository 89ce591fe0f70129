#pragma once

#include <cstdint>
#include <vector>

// A decoded picture on its way from a reader to a texture upload. Row 0 of
// `pixels` is the row at texture coordinate t = 0 (for BMP and JPEG, and for
// bottom-left TGA files, the bottom of the picture); rows are tightly packed,
// channels red, green, blue (then alpha).
struct Image {
  // TGA and BMP: bytes per pixel, 3 or 4. JPEG: the length of one row in bytes.
  int components = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};
