// The JPEG decoder on bytes in memory, with the library's errors jumping
// back instead of ending the process.

#include <cstddef>
#include <cstdint>

#include "fuzz/image_checks.h"
#include "render/decoders/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  expectSoundRead(decodeJpegBytes(data, size), {3});
  return 0;
}
