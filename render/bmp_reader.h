#pragma once

#include <optional>

#include "render/image.h"

// Reads any BMP that SDL's loader understands, and the 16- and 32-bit
// bit-field files whose masks it has no pixel format for, and converts it to
// 3-byte red, green, blue pixels with the bottom row of the picture first.
// A header claiming more than kMaxImagePixels, more bytes than such a
// picture holds, or more pixels than the file has, and a file longer than
// any such picture, is refused before SDL reads it, with the reason in the
// message box. On any other failure SDL's error text is shown. Either way
// stderr names the file and the result is none.
std::optional<Image> readBmp(const char* path);
