#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// clang-format off
#include <cstdio>  // jpeglib.h needs size_t and FILE declared before it
#include <jpeglib.h>
// clang-format on

#include "render/image_read.h"

// A progressive file builds its picture up in scans: about ten make a good
// one, and each costs a pass over every block of the picture, so a small file
// of hundreds of scans over a large picture stalls for most of a minute. A
// file with more scans than this is refused.
inline constexpr int kMaxJpegScans = 100;

// Why a JPEG file is refused: the reason, with the reader's box.
ImageRefusal jpegUnreadable(const std::string& reason);

// Reads the header and all scanlines of `info` (its source already attached)
// into `image`, red, green, blue rows with the bottom of the picture in row
// 0; greyscale is expanded to RGB. False, with decompression aborted and,
// when given, the reason in `why`, when the colours cannot be turned into RGB
// (CMYK), the picture is larger than kMaxImagePixels or has more than
// kMaxJpegScans scans. Data the library rejects goes to the error manager
// of `info`.
bool decodeJpeg(jpeg_decompress_struct& info, Image& image, std::string* why = nullptr);

// Decodes a whole JPEG file held in memory as decodeJpeg does. Data the
// library rejects is refused too, with the library's message as the reason,
// instead of going to its standard error manager, which ends the program.
ImageRead decodeJpegBytes(const std::uint8_t* data, std::size_t size);
