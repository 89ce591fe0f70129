#pragma once

#include <cstddef>
#include <vector>

#include "world/position_key.h"
#include "world/vec3.h"

// Exact positions, each with the lowest index given for it: the lookup of a
// cut point, answering as a scan of the pool in order with float equality
// would (-0 equals +0; NaN equals nothing), in constant time.
class PositionIndex {
 public:
  // Indices are given in increasing order; a position already held keeps
  // its index.
  void add(const Vec3& at, int index);
  // The index held for exactly this position, or -1.
  int find(const Vec3& at) const;

 private:
  struct Slot {
    PositionKey key;
    int index = -1;  // -1: empty
  };
  std::size_t slotOf(const PositionKey& key) const;
  void grow();

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};
