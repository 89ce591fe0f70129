#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "render/image_read.h"

// The fixed 18-byte header of every TGA file.
inline constexpr std::size_t kTgaHeaderBytes = 18;

// Why a TGA file is refused with the reader's box.
ImageRefusal tgaUnreadable(const std::string& reason);

// Decodes a whole TGA file held in memory: uncompressed 16-, 24- or 32-bit,
// or run-length 24- or 32-bit pixels. Rows stay in file order; the origin
// bits are not examined, and a colour map is not skipped. Bytes past those
// the picture uses are ignored. A file shorter than its header promises or
// of more than kMaxImagePixels is refused with the reader's box; any other
// depth without one.
ImageRead decodeTga(const std::uint8_t* data, std::size_t size);

// The most bytes decodeTga can use of a file that starts with the given
// header, so a reader need not read further (a link to /dev/zero, say). A
// header shorter than kTgaHeaderBytes needs nothing more.
std::uint64_t tgaBytesUsable(const std::uint8_t* header, std::size_t size);
