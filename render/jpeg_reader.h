#pragma once

#include <optional>

// clang-format off
#include <cstddef>  // jpeglib.h needs size_t and FILE declared before it
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "render/image.h"

// Decodes a JPEG file to red, green, blue rows, the bottom of the picture in
// row 0; greyscale files are expanded to RGB. A file that cannot be opened, or
// whose colours cannot be turned into RGB (CMYK), shows "Unable to load JPG
// File!" and yields none. Data the library rejects ends the program with
// status 1 after the library's message on stderr.
std::optional<Image> readJpeg(const char* path);

// Reads the header and all scanlines of `info` (its source already attached)
// into `image`. False, with decompression aborted, when the picture does not
// decode to three components.
bool decodeJpeg(jpeg_decompress_struct& info, Image& image);
