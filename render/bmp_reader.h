#pragma once

#include "render/image_read.h"

// Reads any BMP that SDL's loader understands, and the 16- and 32-bit
// bit-field files whose masks it has no pixel format for, and converts it to
// 3-byte red, green, blue pixels with the bottom row of the picture first.
// A header claiming more than kMaxImagePixels, more bytes than such a
// picture holds, or more pixels than the file has, and a file longer than
// any such picture, is refused before SDL reads it, with the reason as the
// box's text too. On any other failure the box holds SDL's error text and
// the refusal no reason of its own.
ImageRead readBmp(const char* path);
