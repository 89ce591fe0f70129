#pragma once

#include "world/world.h"

// Structure builders on a world. Their particles and springs belong to no
// body.

// n particles (at least 1) on a horizontal circle, starting on +x, turning
// towards +z.
void buildRing(World& world, double x, double y, double z, double radius, int n);
// Two concentric shells of rings (outer radius s - 5, inner s - 15) tied by
// springs chosen by distance.
void buildBall(World& world, float x, float y, float z, float s);
// Ties every particle to its nearest and farthest neighbours within 10 units.
void linkNeighbours(World& world);
// Frees every fixed particle and stops it.
void releaseFixed(World& world);
