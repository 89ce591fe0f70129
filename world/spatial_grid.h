#pragma once

#include <cstdint>

#include "world/limits.h"

// Cell list heads, threaded through Particle::nextInCell. A head holds the
// pool index plus one, so an empty cell is zero bytes: a world in zeroed
// memory starts with every cell empty, and the pages of the 66 MB no particle
// was ever filed in are never touched. Clearing empties only the cells used
// since the last clear.
struct SpatialGrid {
  // Cells remembered for clearing; past this many a clear empties them all.
  static constexpr int kUsedCapacity = 16 * kMaxParticles;

  std::int32_t heads[kGridCells];
  std::uint64_t usedBits[(kGridCells + 63) / 64];
  std::int32_t usedCells[kUsedCapacity];
  int usedCount;
  bool usedOverflowed;

  // The pool index of the particle at the head of a cell's list; -1 when the
  // cell is empty.
  std::int32_t head(std::int64_t cell) const { return heads[cell] - 1; }
  // particle -1 empties the cell.
  void setHead(std::int64_t cell, std::int32_t particle) {
    heads[cell] = particle + 1;
    std::uint64_t bit = std::uint64_t{1} << (cell & 63);
    if (particle < 0 || (usedBits[cell >> 6] & bit) != 0) return;
    usedBits[cell >> 6] |= bit;
    if (usedCount < kUsedCapacity)
      usedCells[usedCount++] = static_cast<std::int32_t>(cell);
    else
      usedOverflowed = true;
  }
  void clear();
};

// Linear index of a cell: x slowest, z fastest.
inline std::int64_t cellIndex(int cx, int cy, int cz) {
  return (std::int64_t{cx} * kGridY + cy) * kGridZ + cz;
}

inline bool cellInGrid(const int cell[3]) {
  return cell[0] >= 0 && cell[0] < kGridX && cell[1] >= 0 && cell[1] < kGridY && cell[2] >= 0 &&
         cell[2] < kGridZ;
}
