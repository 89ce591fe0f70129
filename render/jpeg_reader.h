#pragma once

#include "render/decoders/jpeg_decoder.h"
#include "render/image_read.h"

// Decodes a JPEG file to red, green, blue rows, the bottom of the picture in
// row 0; greyscale files are expanded to RGB. A file that cannot be opened,
// whose colours cannot be turned into RGB (CMYK), that holds more than
// kMaxImagePixels or has more than kMaxJpegScans scans is refused with the
// box "Unable to load JPG File!" and the reason. Data the library rejects
// ends the program with status 1 after the library's message on stderr.
ImageRead readJpeg(const char* path);
