#pragma once

#include <optional>
#include <string>

// clang-format off
#include <cstddef>  // jpeglib.h needs size_t and FILE declared before it
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "render/image_read.h"

// A progressive file builds its picture up in scans: about ten make a good
// one, and each costs a pass over every block of the picture, so a small file
// of hundreds of scans over a large picture stalls for most of a minute. A
// file with more scans than this is refused.
inline constexpr int kMaxJpegScans = 100;

// Decodes a JPEG file to red, green, blue rows, the bottom of the picture in
// row 0; greyscale files are expanded to RGB. A file that cannot be opened,
// whose colours cannot be turned into RGB (CMYK), that holds more than
// kMaxImagePixels or has more than kMaxJpegScans scans is refused with the
// box "Unable to load JPG File!" and the reason. Data the library rejects
// ends the program with status 1 after the library's message on stderr.
ImageRead readJpeg(const char* path);

// Reads the header and all scanlines of `info` (its source already attached)
// into `image`. False, with decompression aborted and, when given, the reason
// in `why`, when the picture does not decode to three components, is too
// large or has too many scans.
bool decodeJpeg(jpeg_decompress_struct& info, Image& image, std::string* why = nullptr);
