#pragma once

#include <cstdint>
#include <string>

// Writers for the procedural data files. Pixels are rows top row first, tightly
// packed, channels red, green, blue (then alpha). Each returns false when the
// file cannot be written.
bool writeBmp(const std::string& path, int width, int height, const std::uint8_t* rgb);
bool writeJpeg(const std::string& path, int width, int height, const std::uint8_t* rgb,
               int quality);
// 24-bit (rgb, components 3) or 32-bit (rgba, components 4), uncompressed,
// bottom-left origin.
bool writeTga(const std::string& path, int width, int height, int components,
              const std::uint8_t* pixels);
