#pragma once

#include <optional>

#include "render/image.h"

// Reads any BMP that SDL's loader understands, and the 16- and 32-bit
// bit-field files whose masks it has no pixel format for, and converts it to
// 3-byte red, green, blue pixels with the bottom row of the picture first.
// On failure SDL's error text is shown in a message box and the result is
// none.
std::optional<Image> readBmp(const char* path);
