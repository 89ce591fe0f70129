#pragma once

#include "render/image_read.h"

// Reads an uncompressed 16-, 24- or 32-bit, or a run-length 24- or 32-bit TGA
// file. Rows stay in file order; the origin bits are not examined. Nothing
// past the bytes the picture can use is read. A file that cannot be opened,
// is shorter than its header promises or holds more than kMaxImagePixels
// is refused with the box "Error loading tga file."; any other depth is
// refused without a box. Either way the refusal gives the reason.
ImageRead readTga(const char* path);
