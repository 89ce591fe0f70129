#include "render/tga_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/decoders/tga_decoder.h"

namespace {

// Appends at most n more bytes of the file to out, fewer where it ends.
void readUpTo(std::FILE* file, std::uint64_t n, std::vector<std::uint8_t>& out) {
  std::uint8_t chunk[65536];
  while (n > 0) {
    const std::size_t want = n < sizeof chunk ? static_cast<std::size_t>(n) : sizeof chunk;
    const std::size_t got = std::fread(chunk, 1, want, file);
    out.insert(out.end(), chunk, chunk + got);
    n -= got;
    if (got < want) return;
  }
}

}  // namespace

ImageRead readTga(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return tgaUnreadable(std::string("it cannot be opened: ") + std::strerror(errno));
  // The header says how much the picture can use; nothing past that is read,
  // so a file of any length (a link to /dev/zero, say) is never read further.
  std::vector<std::uint8_t> bytes;
  readUpTo(file, kTgaHeaderBytes, bytes);
  const std::uint64_t usable = tgaBytesUsable(bytes.data(), bytes.size());
  if (usable > bytes.size()) readUpTo(file, usable - bytes.size(), bytes);
  const bool readFailed = std::ferror(file) != 0;
  std::fclose(file);
  if (readFailed) return tgaUnreadable("it cannot be read");
  return decodeTga(bytes.data(), bytes.size());
}
