#pragma once

#include <optional>

#include "render/image.h"

// Reads an uncompressed 16-, 24- or 32-bit, or a run-length 24- or 32-bit TGA
// file. Rows stay in file order; the origin bits are not examined. Nothing
// past the bytes the picture can use is read. A file that cannot be opened,
// is shorter than its header promises or holds more than kMaxImagePixels
// shows "Error loading tga file." and yields none; any other depth yields
// none without a message box. Either way stderr names the file and the reason.
std::optional<Image> readTga(const char* path);
