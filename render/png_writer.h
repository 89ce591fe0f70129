#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Encodes width x height pixels of `channels` bytes each (3 for RGB, 4 for
// RGBA) as a PNG onto out. The rows are packed without padding and the bottom
// row comes first, as glReadPixels gives them with a pack alignment of 1; the
// file gets them top row first, as PNG wants. False with error set when the
// arguments are unusable or libpng or the stream fails; out then holds an
// unfinished file.
bool writePng(std::FILE* out, int width, int height, int channels, const std::uint8_t* pixels,
              std::string& error);
