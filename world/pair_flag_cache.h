#pragma once

#include <cstdint>

#include "world/limits.h"
#include "world/vec3.h"

class World;

// Compact copies of what the pair rules read of every particle (marker,
// fixed, spawnCheck, spawn position), for a run of creations such as a
// placement. Without it each creation reads those fields from every record in
// use; with it, a creation reads them from these copies, finds the particles
// spawned close to it through a grid instead of testing all, and builds its
// row of the pair table a word at a time.
//
// The copies stay true only if, while the cache is open, no particle's
// marker colour, fixed flag, spawnCheck or spawn position changes, except
// those of the particle created last, before the next creation (placement
// fixes each particle it makes right after making it). Opening attaches the
// cache to the world; closing (the destructor) detaches it.
class PairFlagCache {
 public:
  explicit PairFlagCache(World& world);
  ~PairFlagCache();
  PairFlagCache(const PairFlagCache&) = delete;
  PairFlagCache& operator=(const PairFlagCache&) = delete;

  // Takes the copies of particles copied() .. upTo-1 from their records.
  void copyUpTo(int upTo);
  int copied() const { return copied_; }

  static constexpr int kWords = (kMaxParticles + 63) / 64;
  std::uint64_t marked[kWords] = {};
  std::uint64_t fixed[kWords] = {};
  std::uint64_t spawnCheck[kWords] = {};

  // Sets in `close` the bit of every copied particle with spawnCheck whose
  // spawn position is less than 10 from `at` (squared distance below 100, as
  // the pair rule computes it).
  void markSpawnedClose(const Vec3& at, std::uint64_t* close) const;

 private:
  // Cells of 16 (a power of two, so filing scales exactly): spawn positions
  // less than 10 apart are at most one cell apart on each axis. Positions
  // with a coordinate at or past kFiledLimit, or not finite, are kept in a
  // list instead (non-finite ones are never close to anything).
  static constexpr float kInverseCell = 0.0625f;
  static constexpr float kFiledLimit = 16777216.0f;
  static constexpr int kCellBias = 1 << 20;
  static constexpr int kSlots = 16384;  // open hash of cells, at most kMaxParticles used

  static std::uint64_t cellKey(int cx, int cy, int cz);
  int findSlot(std::uint64_t key) const;
  void file(int index);

  World& world_;
  int copied_ = 0;
  Vec3 spawnAt_[kMaxParticles];
  std::uint64_t slotKey_[kSlots];
  int slotHead_[kSlots];
  int nextInCell_[kMaxParticles];
  int outliers_[kMaxParticles];
  int outlierCount_ = 0;
};
