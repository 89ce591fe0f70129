#pragma once

#include "world/world.h"

// The shared benchmark and test scene: a cube of 17 x 17 x 17 particles 7
// apart whose lower corner is at (444, 6, 444), tied along the axes and,
// from every particle with an even i + j + k, along three face diagonals.
// The full set is 20400 springs, more than the spring pool holds: creation
// stops at the pool limit, so the world ends with 4913 particles and 20000
// springs (the last 400 diagonals are refused).
inline constexpr int kLatticeSide = 17;
inline constexpr float kLatticeSpacing = 7.0f;

void buildLattice(World& w);
