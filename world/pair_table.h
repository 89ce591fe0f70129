#pragma once

#include <cstdint>

#include "world/limits.h"

// 5000 x 5000 bits: bit (P, Q) says whether P's scan applies contact with Q.
// The row is the scanning particle's pool index, the column the one it meets.
struct PairTable {
  static constexpr std::int64_t kBits = std::int64_t{kMaxParticles} * kMaxParticles;
  std::uint64_t words[(kBits + 63) / 64];
  // Every spring listed in a particle's springsAsFirst has its second end
  // below this pool index (a bound, not the maximum: breaking does not lower
  // it). A particle created at or past it is joined by no spring listed
  // below it, so its pair update need not look. init sets it to 0, spring
  // creation raises it and the rebuild after a load recomputes it.
  int springEndsBelow = 0;
  // Counts the changes to words: every member and World function that writes
  // them adds one, so a reader may keep what it learnt of the table while
  // the count stands. Write words only through them.
  std::uint64_t changes = 0;

  // Positions outside the table are ignored (get reads false): with indices
  // below the particle pool limit none can occur.
  bool get(std::int64_t position) const;
  void set(std::int64_t position, bool value);
  void clearAll();
};
