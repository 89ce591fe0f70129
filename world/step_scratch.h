#pragma once

#include <cstdint>

#include "world/limits.h"

// What the step finds before it applies anything: the particles in cell order
// with their positions at the start of the step, each row's contact forces in
// the order its scan meets them, and each row's spring forces in list order.
// It lives in the World only so the step allocates nothing. Most of it is
// rewritten every step; what is kept from one step to the next (each row's
// gaps and bits at or below the diagonal, each row's springs) says when it
// is made again. Each thread of the search writes its own share of the
// hit buffers; a World starts zeroed, so the shares no step reaches are never
// touched.
struct StepScratch {
  // Contacts one thread may record in a step, for its own rows and for others.
  static constexpr int kHitCapacity = 16 * kMaxParticles;
  static constexpr int kRadixBuckets = 1 << 12;
  // Room past the last particle in cell order, so the distance mask may read
  // a whole group of lanes.
  static constexpr int kLanePad = 8;

  // The force first, so it loads as one group of four lanes.
  struct alignas(16) Hit {
    float fx, fy, fz;    // the force on the scanning particle
    std::int32_t other;  // pool index of the particle met
  };
  // One spring of a row's list, worked out ahead: the additions to the
  // velocity and impulse of its ends.
  struct alignas(16) SpringHit {
    float vx, vy, vz;    // force times stiffness
    std::int32_t other;  // the second end
    float ix, iy, iz;    // force times impulse stiffness
    std::uint32_t ends;  // kMovesFirst, kMovesSecond
  };
  // x, y, z and a lane kept at zero.
  struct alignas(16) Lanes {
    float x, y, z, zero;
  };

  // Per particle, in pool order.
  std::uint8_t flags[kMaxParticles];  // kActive, kFixed, kMarked at the start of the step
  float poolX[kMaxParticles], poolY[kMaxParticles], poolZ[kMaxParticles];  // positions then
  std::int32_t next[kMaxParticles];                                        // nextInCell then
  std::int32_t cellKey[kMaxParticles];   // linear cell index; -1 outside the grid
  std::int32_t rank[kMaxParticles];      // position in cell order; -1 unfiled
  std::uint8_t rowExact[kMaxParticles];  // 1: the row's scan runs live, in order
  // The row's contacts with particles before it in cell order (a list
  // in linked, naming entries of foreign) and after it (a range of its
  // thread's hits).
  std::int32_t earlyBegin[kMaxParticles];
  std::int32_t earlyCount[kMaxParticles];
  std::int32_t earlyFill[kMaxParticles];
  std::int32_t ownBegin[kMaxParticles];
  std::int32_t ownCount[kMaxParticles];
  // The same with threads, and the reach below, by slot in cell order: each
  // searcher then writes only its own stretch. Written by pool index, the
  // searchers' rows would share cache lines, which went back and forth
  // between their cores on every row. The linking copies them over.
  std::int32_t slotOwnBegin[kMaxParticles];
  std::int32_t slotOwnCount[kMaxParticles];
  std::int32_t slotReach[kMaxParticles];
  // The row's springs: a range of its thread's spring hits, unless live.
  std::int32_t springBegin[kMaxParticles];
  std::int32_t springCount[kMaxParticles];
  std::uint8_t springLive[kMaxParticles];

  // 1: the row has a bit at or below the diagonal; true for the table after
  // lowerChanges changes, for the first lowerRows rows.
  std::uint8_t lower[kMaxParticles];
  std::uint64_t lowerChanges;
  int lowerRows;
  std::uint8_t anyLower;  // some of those rows has one
  // Rows whose bits after the diagonal, up to the particles in use, are all
  // set but for at most kFewGaps columns (the row's springs, most often):
  // regular[r] says so and gaps[r] lists them, padded with kNoColumn. True
  // for the table after gapChanges changes and gapRows particles in use.
  static constexpr int kFewGaps = 8;
  static constexpr std::uint16_t kNoColumn = 0xffff;
  struct alignas(16) Gaps {
    std::uint16_t column[kFewGaps];
  };
  std::uint8_t regular[kMaxParticles];
  std::uint8_t allRegular;  // every one of those rows
  Gaps gaps[kMaxParticles];
  std::uint64_t gapChanges;
  int gapRows;
  // Each row's active springs in list order, as one thread's gather works
  // them out, kept while the world's springChanges and the particles in use
  // stand: row r's are entries springRowEnd[r - 1] .. springRowEnd[r]. The
  // rows breaking noted since (up to springDropsSeen) are listed again in
  // that room, the rest of it filled with entries that do nothing. Only
  // listed (springsListed) when every such spring's first end is its row
  // and its second a later particle in use, and all of them fit; otherwise
  // one thread's step goes to the sweep.
  struct SpringEntry {
    std::uint32_t point;  // the second end's offset in points, in bytes
    float restLength, breakLength, stiffness, impulseStiffness;
  };
  SpringEntry springEntries[kMaxSprings];
  std::int32_t springRowEnd[kMaxParticles];
  std::uint64_t springListChanges;
  std::uint64_t springDropsSeen;
  int springListRows;
  std::uint8_t springsListed;

  // Particles in cell order: by cell, and in each cell in list order.
  std::int32_t sortedIndex[kMaxParticles + kLanePad];
  std::int32_t sortedKey[kMaxParticles + kLanePad];
  std::uint8_t sortedFlags[kMaxParticles + kLanePad];
  float sortedX[kMaxParticles + kLanePad];
  float sortedY[kMaxParticles + kLanePad];
  float sortedZ[kMaxParticles + kLanePad];
  std::int32_t cellEnd[kMaxParticles];  // at a cell's first position: one past its last

  // The cells around those filed as a dense box, x, y and z as in the grid:
  // each entry is the first slot in cell order at or past its cell, so the
  // slots of a column of cells run from one entry to another. Entries
  // outside the grid stand for empty cells.
  static constexpr int kBoxCells = 1 << 17;
  std::int32_t boxSlot[kBoxCells];
  std::int32_t slotBox[kMaxParticles];  // each slot's cell's entry

  // Cell lists by their heads, sorted by cell.
  std::int32_t runKey[kMaxParticles];
  std::int32_t runHead[kMaxParticles];
  std::int32_t runKeySwap[kMaxParticles];
  std::int32_t runHeadSwap[kMaxParticles];
  std::int32_t buckets[kRadixBuckets];
  // With threads: each sorted list's length (-1 when it does not match its
  // cell) and its first position in cell order.
  std::int32_t runLength[kMaxParticles];
  std::int32_t runStart[kMaxParticles];

  // Per thread.
  // Per thread: member m owns entries m * capacity on.
  Hit hits[kMaxStepThreads * kHitCapacity];
  // Contacts found from the other particle's side, for rows earlier in cell
  // order, and those rows; linked into their rows' lists after the search.
  Hit foreign[kMaxStepThreads * kHitCapacity];
  std::int32_t foreignRow[kMaxStepThreads * kHitCapacity];
  // On one thread, each row's contacts from the other side as a chain
  // through the foreign entries, in the order they were found: entry k of
  // foreignChain follows foreign entry k, entry kHitCapacity + row starts
  // the row's chain, and -1 ends one. A row's next contact goes into the
  // entry foreignTail names, so adding one asks nothing.
  std::int32_t foreignChain[kHitCapacity + kMaxParticles];
  std::int32_t foreignTail[kMaxParticles];
  // Those contacts by row: each share of the rows lists its own from
  // linkedFrom on, shareLinked of them.
  std::int32_t linked[kMaxStepThreads * kHitCapacity];
  std::int32_t linkedFrom[kMaxStepThreads];
  int shareLinked[kMaxStepThreads];
  // With threads: each thread's contacts from the other side grouped by the
  // share of the pool their rows are in, as entries of its stretch of
  // foreign; [m][d] is where thread m's group for share d starts and ends.
  // And each particle's share, as taken.
  std::int32_t foreignByShare[kMaxStepThreads * kHitCapacity];
  int shareGroup[kMaxStepThreads][kMaxStepThreads][2];
  std::uint8_t shareOf[kMaxParticles];
  // For each mask of eight lanes, the lanes set in it packed to the front,
  // a byte each: a copy of a table of constants, kept here so that the
  // search reaches it from the scratch's address rather than its own.
  std::uint64_t lanePacking[256];
  // And how many lanes each mask has set, as wide as the count it adds to.
  std::int64_t laneCount[256];
  // Lanes all set, then eight clear: the eight lanes from kMaxParticles -
  // left have those below `left` set, for a run with `left` slots to go.
  std::int32_t insideLanes[kMaxParticles + 8];
  SpringHit springHits[kMaxStepThreads * kMaxSprings];
  // Per thread: each spring's inputs, gathered for the forces worked out
  // four at a time.
  struct SpringInputs {
    float dx[kMaxSprings + 4], dy[kMaxSprings + 4], dz[kMaxSprings + 4];
    float rest[kMaxSprings + 4], limit[kMaxSprings + 4];
    float stiffness[kMaxSprings + 4], impulseStiffness[kMaxSprings + 4];
    std::int32_t row[kMaxSprings];
  };
  SpringInputs springInputs[kMaxStepThreads];
  int foreignCount[kMaxStepThreads];
  // Per thread: the slots within reach of the row being searched, and their
  // squared distances.
  std::int32_t nearSlot[kMaxStepThreads][kMaxParticles + kLanePad];
  float nearR2[kMaxStepThreads][kMaxParticles + kLanePad];
  // The records are taken in pieces, a few per thread, so the threads awake
  // first take the pieces of those still waking. What each piece found: list
  // heads and filed particles among them, a body, a hook that may move
  // particles, a projectile's particle or a pinned one.
  static constexpr int kTakePiecesPerThread = 4;
  static constexpr int kMaxTakePieces = kTakePiecesPerThread * kMaxStepThreads;
  int pieceRuns[kMaxTakePieces];
  int pieceFiled[kMaxTakePieces];
  std::uint8_t pieceBodies[kMaxTakePieces];
  std::uint8_t pieceFlags[kMaxTakePieces];  // kMarked, kFixed
  std::uint8_t pieceStrict[kMaxTakePieces];
  // With threads, the same pieces' springs are worked out ahead by whichever
  // searcher is free, its own share's pieces first: the springs listed at
  // each piece's rows, as taken, and where its spring hits begin.
  std::int32_t pieceSprings[kMaxTakePieces];
  std::int64_t pieceSpringsAt[kMaxTakePieces];
  // Per searcher, on a line of its own: the next of its pieces to take and
  // one past its last.
  struct alignas(64) PieceClaim {
    std::int32_t next, end;
  };
  PieceClaim springClaims[kMaxStepThreads];
  int springPieces;
  // Particles whose end state changes their cell: each share's from its
  // first particle's place on, up to refiledEnd.
  std::int32_t refiled[kMaxParticles];
  int refiledEnd[kMaxStepThreads];
  std::uint8_t tangled[kMaxStepThreads];
  std::uint8_t springsLive[kMaxStepThreads];  // some row of the share evaluates live
  // Some particle of the share lands where a later row meets it, or a spring
  // could not have been worked out ahead: the step is swept in order.
  std::uint8_t mustSweep[kMaxStepThreads];
  std::uint8_t anyExact;  // some row scans live

  // The particles' state at the end of a step worked out out of order, kept
  // here until it is found to be the in-order sweep's and copied back.
  Lanes endX[kMaxParticles];
  // The velocity and impulse as taken, to put back if the records took the
  // end state and the step is swept after all.
  Lanes startV[kMaxParticles], startI[kMaxParticles];
  std::int32_t endCell[kMaxParticles][3];
  // Each particle's position at the start, as one group of lanes; its
  // velocity and impulse, taken and then summed; and its velocity weight,
  // impulse weight and mass. On one cache line: a contact or a spring reads
  // and writes all it needs of the other particle from one address.
  struct alignas(64) Point {
    Lanes at, v, i, weights;
  };
  Point points[kMaxParticles];
  // The highest pool index a row's contacts and springs add to; -1 none.
  // Kept for a team's gather only: one thread takes every row.
  std::int32_t contactReach[kMaxParticles];
  std::int32_t springReach[kMaxParticles];

  static constexpr std::uint8_t kActive = 1, kFixed = 2, kMarked = 4;
  static constexpr std::uint8_t kRests = 0, kPulls = 1, kBreaks = 2;
  static constexpr std::uint8_t kMovesFirst = 1, kMovesSecond = 2;
};
