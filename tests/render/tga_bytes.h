#pragma once

#include <cstdint>
#include <vector>

#include "world/bytes.h"

// A TGA file: the 18-byte header, the image ID, then `body` as the pixels.
inline std::vector<std::uint8_t> tga(int type, int width, int height, int depth,
                                     const std::vector<std::uint8_t>& body,
                                     const std::vector<std::uint8_t>& id = {},
                                     std::uint8_t descriptor = 0) {
  ByteWriter out;
  out.u8(static_cast<std::uint8_t>(id.size()));
  out.u8(0);  // no colour map
  out.u8(static_cast<std::uint8_t>(type));
  out.zeros(9);  // colour-map specification, origin
  out.u16(static_cast<std::uint16_t>(width));
  out.u16(static_cast<std::uint16_t>(height));
  out.u8(static_cast<std::uint8_t>(depth));
  out.u8(descriptor);
  out.raw(id.data(), id.size());
  out.raw(body.data(), body.size());
  return out.bytes();
}
