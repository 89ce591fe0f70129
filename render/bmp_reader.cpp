#include "render/bmp_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "render/decoders/bmp_decoder.h"

ImageRead readBmp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // As SDL's refusals do, the box alone says why.
  if (!in)
    return ImageRefusal{
        {},
        ReaderBox{std::string("Couldn't open ") + path + ": " + std::strerror(errno), "ERROR",
                  MessageIcon::Exclamation}};
  // A file longer than any picture within the limit is refused before it is
  // read; one with no size to tell (a pipe) is read up to just past that.
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.clear();
  in.seekg(0);
  if (end >= 0 && static_cast<std::uint64_t>(end) > kMaxBmpFileBytes)
    return bmpUnreadable("the file is " + std::to_string(end) +
                         " bytes, longer than any picture of " + std::to_string(kMaxImagePixels) +
                         " pixels");
  std::vector<std::uint8_t> bytes;
  if (end >= 0) bytes.reserve(static_cast<std::size_t>(end));
  char chunk[65536];
  while (in && bytes.size() <= kMaxBmpFileBytes) {
    in.read(chunk, sizeof chunk);
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  }
  if (in.bad()) return bmpUnreadable("it cannot be read");
  if (bytes.size() > kMaxBmpFileBytes)
    return bmpUnreadable("the file is longer than any picture of " +
                         std::to_string(kMaxImagePixels) + " pixels");
  return decodeBmp(bytes.data(), bytes.size());
}
