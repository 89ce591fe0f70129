#pragma once

#include <cstdint>

#include "world/limits.h"

// Cell list heads as 32-bit pool indices (-1 is an empty cell), which keeps the
// 16.5 M heads at 66 MB. The lists are threaded through Particle::nextInCell.
struct SpatialGrid {
  std::int32_t heads[kGridCells];

  // The pool index of the particle at the head of a cell's list; -1 when the
  // cell is empty.
  std::int32_t head(std::int64_t cell) const { return heads[cell]; }
};

// Linear index of a cell: x slowest, z fastest.
inline std::int64_t cellIndex(int cx, int cy, int cz) {
  return (std::int64_t{cx} * kGridY + cy) * kGridZ + cz;
}

inline bool cellInGrid(const int cell[3]) {
  return cell[0] >= 0 && cell[0] < kGridX && cell[1] >= 0 && cell[1] < kGridY && cell[2] >= 0 &&
         cell[2] < kGridZ;
}
