// The BMP decoder (our checks, SDL's loader, our bit-field reader) on bytes
// in memory.

#include <cstddef>
#include <cstdint>

#include "fuzz/image_checks.h"
#include "render/decoders/bmp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  expectSoundRead(decodeBmp(data, size), {3});
  return 0;
}
