#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "world/vec3.h"

// Exact-position key for lookups by position. -0 and +0 compare equal, so
// they share a key; NaN never equals anything and gets none.
struct PositionKey {
  std::uint32_t bits[3];
  bool operator==(const PositionKey& o) const {
    return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
  }
};

struct PositionHash {
  std::size_t operator()(const PositionKey& k) const {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a over the three bit patterns
    for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};

// False (and no key) when a coordinate is NaN.
inline bool positionKey(const Vec3& v, PositionKey& key) {
  const float c[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(c[i])) return false;
    const float f = c[i] == 0.0f ? 0.0f : c[i];
    std::memcpy(&key.bits[i], &f, 4);
  }
  return true;
}
