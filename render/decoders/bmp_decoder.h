#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/image_read.h"

// Headers, a full palette and row padding take far less than this beyond
// four bytes a pixel, which even 1-bit rows one pixel wide stay within: no
// BMP within kMaxImagePixels is longer.
inline constexpr std::uint64_t kMaxBmpFileBytes = kMaxImagePixels * 4 + 65536;

// Decodes a whole BMP file held in memory: any BMP that SDL's loader
// understands, and the 16- and 32-bit bit-field files whose masks it has no
// pixel format for, as 3-byte red, green, blue pixels with the bottom row of
// the picture first. A header claiming more than kMaxImagePixels, more bytes
// than such a picture holds, or more pixels than the bytes have, is refused
// before SDL sees it, with the reason in the box; on any other failure the
// box shows SDL's error text. Needs no SDL_Init.
ImageRead decodeBmp(const std::uint8_t* data, std::size_t size);

// A refusal of ours, with its reason as the box's text too.
ImageRefusal bmpUnreadable(const std::string& reason);
