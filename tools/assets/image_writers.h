#pragma once

#include <cstdint>
#include <string>

// clang-format off
#include <cstddef>  // jpeglib.h needs size_t and FILE declared before it
#include <cstdio>
#include <jpeglib.h>
// clang-format on

// Writers for the procedural data files. Pixels are rows top row first, tightly
// packed, channels red, green, blue (then alpha). Each returns false when the
// file cannot be written.
bool writeBmp(const std::string& path, int width, int height, const std::uint8_t* rgb);
// What a JPEG holds besides its pixels: how many bytes each given pixel has
// and in which colour space (3 for RGB, 1 for grey, 4 for CMYK), and, when
// scans is given, the progressive scans to write it in.
struct JpegLayout {
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  const jpeg_scan_info* scans = nullptr;
  int scanCount = 0;
};
bool writeJpeg(const std::string& path, int width, int height, const std::uint8_t* pixels,
               int quality, const JpegLayout& layout = {});
// 24-bit (rgb, components 3) or 32-bit (rgba, components 4), uncompressed,
// bottom-left origin.
bool writeTga(const std::string& path, int width, int height, int components,
              const std::uint8_t* pixels);
