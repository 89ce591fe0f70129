#pragma once

#include <cstdint>

#include "world/limits.h"

// What the step finds before it applies anything: the particles in cell order
// with their positions at the start of the step, each row's contact forces in
// the order its scan meets them, and each row's spring forces in list order.
// Nothing here outlives a step; it lives in the World only so the step
// allocates nothing. Each thread of the search writes its own share of the
// hit buffers; a World starts zeroed, so the shares no step reaches are never
// touched.
struct StepScratch {
  // Contacts one thread may record in a step, for its own rows and for others.
  static constexpr int kHitCapacity = 16 * kMaxParticles;
  static constexpr int kRadixBuckets = 1 << 12;
  // Room past the last particle in cell order, so the distance mask may read
  // a whole group of lanes.
  static constexpr int kLanePad = 8;

  struct Hit {
    std::int32_t other;  // pool index of the particle met
    float fx, fy, fz;    // the force on the scanning particle
  };
  // A contact found from the other particle's side, for a row earlier in
  // cell order; linked into its row's list after the search.
  struct ForeignHit {
    std::int32_t row;
    Hit hit;
  };
  // One spring of a row's list, worked out ahead: the additions to the
  // velocity and impulse of its ends.
  struct SpringHit {
    std::int32_t other;  // the second end
    std::uint8_t ends;   // kMovesFirst, kMovesSecond
    float vx, vy, vz;    // force times stiffness
    float ix, iy, iz;    // force times impulse stiffness
  };

  // Per particle, in pool order.
  std::uint8_t flags[kMaxParticles];     // kActive, kFixed, kMarked at the start of the step
  std::int32_t cellKey[kMaxParticles];   // linear cell index; -1 outside the grid
  std::int32_t rank[kMaxParticles];      // position in cell order; -1 unfiled
  std::uint8_t rowExact[kMaxParticles];  // 1: the row's scan runs live, in order
  // The row's contacts with particles before it in cell order (a list
  // through foreignNext) and after it (a range of its thread's hits).
  std::int32_t earlyHead[kMaxParticles];
  std::int32_t earlyTail[kMaxParticles];
  std::int32_t ownBegin[kMaxParticles];
  std::int32_t ownCount[kMaxParticles];
  // The row's springs: a range of its thread's spring hits, unless live.
  std::int32_t springBegin[kMaxParticles];
  std::int32_t springCount[kMaxParticles];
  std::uint8_t springLive[kMaxParticles];

  // Particles in cell order: by cell, and in each cell in list order.
  std::int32_t sortedIndex[kMaxParticles + kLanePad];
  std::int32_t sortedKey[kMaxParticles + kLanePad];
  float sortedX[kMaxParticles + kLanePad];
  float sortedY[kMaxParticles + kLanePad];
  float sortedZ[kMaxParticles + kLanePad];
  std::int32_t cellEnd[kMaxParticles];  // at a cell's first position: one past its last

  // Cell lists by their heads, sorted by cell.
  std::int32_t runKey[kMaxParticles];
  std::int32_t runHead[kMaxParticles];
  std::int32_t runKeySwap[kMaxParticles];
  std::int32_t runHeadSwap[kMaxParticles];
  std::int32_t buckets[kRadixBuckets];

  // Per thread.
  // Per thread: member m owns entries m * capacity on.
  Hit hits[kMaxStepThreads * kHitCapacity];
  ForeignHit foreign[kMaxStepThreads * kHitCapacity];
  std::int32_t foreignNext[kMaxStepThreads * kHitCapacity];
  SpringHit springHits[kMaxStepThreads * kMaxSprings];
  int foreignCount[kMaxStepThreads];
  std::uint8_t tangled[kMaxStepThreads];

  static constexpr std::uint8_t kActive = 1, kFixed = 2, kMarked = 4;
  static constexpr std::uint8_t kRests = 0, kPulls = 1, kBreaks = 2;
  static constexpr std::uint8_t kMovesFirst = 1, kMovesSecond = 2;
};
