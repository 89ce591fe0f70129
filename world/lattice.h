#pragma once

#include "world/world.h"

// The shared benchmark and test scene: a cube of 17 x 17 x 17 particles 7
// apart whose lower corner is at (444, 6, 444), tied along the axes and,
// from every particle with an even i + j + k, along three face diagonals.
// The full set is 20400 springs, more than the spring pool holds: creation
// stops when the pool is full, at particle 4736 (i 10, j 6, k 16, on the last
// z layer), so the world ends with 4913 particles and 20000 springs; the 400
// left out are 165 +x, 160 +y and 75 (+x, +y) springs of that layer.
inline constexpr int kLatticeSide = 17;
inline constexpr float kLatticeSpacing = 7.0f;

void buildLattice(World& w);
