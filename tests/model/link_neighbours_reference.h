#pragma once

#include "world/world.h"

// Neighbour linking as it was first written: every particle compared with
// every other, the candidate list sorted whole by selection. Kept so the
// tests can check that the fast pass makes the same springs in the same
// order.
void linkNeighboursReference(World& world);
