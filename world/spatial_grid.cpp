#include "world/spatial_grid.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "world/refusal.h"
#include "world/world.h"

namespace {

// One axis of cellOf: truncation toward zero plus one, clamped into 0 .. cells-1.
// The clamp is decided in float: converting NaN or a value beyond int's range
// to int is undefined. NaN lands in cell 0.
int axisCell(float coordinate, float inverseSize, int cells) {
  float v = coordinate * inverseSize;
  if (!(v > -2.0f)) return 0;
  if (v >= static_cast<float>(cells)) return cells - 1;
  int c = static_cast<int>(v) + 1;
  return std::clamp(c, 0, cells - 1);
}

}  // namespace

void World::cellOf(const Vec3& position, int cell[3]) const {
  // Positions far outside the box (the emitter goes anywhere) share the edge
  // cells; the distance test keeps them from interacting wrongly.
  cell[0] = axisCell(position.x, inverseCellSize.x, kGridX);
  cell[1] = axisCell(position.y, inverseCellSize.y, kGridY);
  cell[2] = axisCell(position.z, inverseCellSize.z, kGridZ);
}

void World::pushCell(const int cell[3], Particle* p) {
  if (p == nullptr) return;
  // A cell outside the grid has no list: the particle stays unfiled, and a
  // later refile files it (after its unlink reports it missing).
  if (!cellInGrid(cell)) {
    reportRefusal(Refusal::kCellOutsideGrid);
    return;
  }
  const std::int64_t at = cellIndex(cell[0], cell[1], cell[2]);
  p->nextInCell = grid.head(at);
  grid.setHead(at, static_cast<std::int32_t>(p - particles));
}

void World::unlinkCell(const int cell[3], Particle* p) {
  if (p == nullptr) return;
  std::int32_t self = static_cast<std::int32_t>(p - particles);
  if (cellInGrid(cell)) {
    const std::int64_t at = cellIndex(cell[0], cell[1], cell[2]);
    if (grid.head(at) == self) {
      grid.setHead(at, p->nextInCell);
      p->nextInCell = -1;
      return;
    }
    // The walk is bounded by the pool size so a damaged list cannot loop forever.
    std::int32_t previous = grid.head(at);
    for (int guard = 0; previous >= 0 && previous < kMaxParticles && guard < kMaxParticles;
         ++guard) {
      Particle& q = particles[previous];
      if (q.nextInCell == self) {
        q.nextInCell = p->nextInCell;
        p->nextInCell = -1;
        return;
      }
      previous = q.nextInCell;
    }
  }
  if (diagnostics != nullptr) std::fputs("!NOT FOUND!\n", diagnostics);
}

void World::refile(Particle* p) {
  if (p == nullptr) return;
  int next[3];
  cellOf(p->position, next);
  if (next[0] == p->cell[0] && next[1] == p->cell[1] && next[2] == p->cell[2]) return;
  unlinkCell(p->cell, p);
  p->cell[0] = next[0];
  p->cell[1] = next[1];
  p->cell[2] = next[2];
  pushCell(p->cell, p);
}

void World::clearGrid() {
  grid.clear();
}

void SpatialGrid::clear() {
  if (usedOverflowed) {
    std::fill(std::begin(heads), std::end(heads), 0);
    std::fill(std::begin(usedBits), std::end(usedBits), 0);
  } else {
    for (int k = 0; k < usedCount; ++k) {
      heads[usedCells[k]] = 0;
      usedBits[usedCells[k] >> 6] = 0;
    }
  }
  usedCount = 0;
  usedOverflowed = false;
}
