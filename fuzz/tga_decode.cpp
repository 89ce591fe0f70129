// The TGA decoder on bytes in memory.

#include <cstddef>
#include <cstdint>

#include "fuzz/image_checks.h"
#include "render/decoders/tga_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ImageRead read = decodeTga(data, size);
  expectSoundRead(read, {3, 4});
  // The file reader stops at what the decoder can use: the decode of just
  // that much must come out the same.
  const std::uint64_t usable = tgaBytesUsable(data, size);
  if (usable < size) {
    const ImageRead cut = decodeTga(data, static_cast<std::size_t>(usable));
    if (static_cast<bool>(cut) != static_cast<bool>(read) || (cut && cut->pixels != read->pixels))
      fuzzsupport::fault("the bytes past the usable ones changed the picture");
  }
  return 0;
}
