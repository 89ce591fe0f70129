/*
 * Reads a PNG back through libpng's simplified API, independently of the writer under test, as
 * tightly packed 8-bit RGB or RGBA.
 */
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// A PNG file decoded by libpng's own reader, rows top first as stored.
struct DecodedPng {
  bool ok = false;
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;
};

inline DecodedPng decodePng(const std::string& path, bool withAlpha) {
  DecodedPng d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return d;
  // Must be read before the next line replaces the file's format with the requested one.
  d.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
  image.format = withAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  d.width = static_cast<int>(image.width);
  d.height = static_cast<int>(image.height);
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  d.ok = png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return d;
}
