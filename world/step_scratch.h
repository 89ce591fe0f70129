#pragma once

#include <cstdint>

#include "world/limits.h"

// What the step finds before it applies anything: the particles in cell order
// with their positions at the start of the step, each row's contact forces in
// the order its scan meets them, and each spring's force. Nothing here
// outlives a step; it lives in the World only so the step allocates nothing.
struct StepScratch {
  // Contacts found for all rows of one step, shared out among the threads.
  static constexpr int kHitCapacity = 32 * kMaxParticles;
  static constexpr int kRadixBuckets = 1 << 12;

  struct Hit {
    std::int32_t other;  // pool index of the particle met
    float fx, fy, fz;    // the force on the scanning particle
  };

  // Per particle, in pool order.
  std::uint8_t flags[kMaxParticles];     // kActive, kFixed, kMarked at the start of the step
  std::int32_t cellKey[kMaxParticles];   // linear cell index; -1 outside the grid
  std::int32_t rank[kMaxParticles];      // position in cell order; -1 unfiled
  std::uint8_t rowExact[kMaxParticles];  // 1: the row's scan runs live, in order
  std::int32_t hitBegin[kMaxParticles];
  std::int32_t hitCount[kMaxParticles];

  // Particles in cell order: by cell, and in each cell in list order.
  std::int32_t sortedIndex[kMaxParticles];
  std::int32_t sortedKey[kMaxParticles];
  float sortedX[kMaxParticles];
  float sortedY[kMaxParticles];
  float sortedZ[kMaxParticles];
  std::int32_t cellEnd[kMaxParticles];  // at a cell's first position: one past its last

  // Per thread: the candidates of the cell being searched, in scan order.
  static constexpr int kCandidateCapacity = kMaxParticles;
  struct Candidates {
    float x[kCandidateCapacity];
    float y[kCandidateCapacity];
    float z[kCandidateCapacity];
    float r2[kCandidateCapacity];
    std::int32_t index[kCandidateCapacity];
  };
  Candidates candidates[kMaxStepThreads];

  // Cell lists by their heads, sorted by cell.
  std::int32_t runKey[kMaxParticles];
  std::int32_t runHead[kMaxParticles];
  std::int32_t runKeySwap[kMaxParticles];
  std::int32_t runHeadSwap[kMaxParticles];
  std::int32_t buckets[kRadixBuckets];

  Hit hits[kHitCapacity];

  // Per spring: valid when springStamp equals the step's stamp.
  std::uint32_t springStamp[kMaxSprings];
  std::uint8_t springKind[kMaxSprings];  // kRests, kPulls, kBreaks
  float springFx[kMaxSprings], springFy[kMaxSprings], springFz[kMaxSprings];
  std::uint32_t stamp;

  static constexpr std::uint8_t kActive = 1, kFixed = 2, kMarked = 4;
  static constexpr std::uint8_t kRests = 0, kPulls = 1, kBreaks = 2;
};
