#pragma once

#include <cstdint>

#include "world/limits.h"

// 5000 x 5000 bits: bit (P, Q) says whether P's scan applies contact with Q.
// The row is the scanning particle's pool index, the column the one it meets.
struct PairTable {
  static constexpr std::int64_t kBits = std::int64_t{kMaxParticles} * kMaxParticles;
  std::uint64_t words[(kBits + 63) / 64];

  // Positions outside the table are ignored (get reads false): with indices
  // below the particle pool limit none can occur.
  bool get(std::int64_t position) const;
  void set(std::int64_t position, bool value);
  void clearAll();
};
