#pragma once

#include "world/world.h"

// The pair update as first written: the rules pair by pair, every bit of p's
// row and column written on its own, each pair with its own spring lookup.
// Writes exactly the bits updatePairs writes, so calling it after a creation
// turns the creation into the first implementation's.
void referenceUpdatePairs(World& world, Particle* p);
