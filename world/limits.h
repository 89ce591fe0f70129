#pragma once

// Fixed capacities. Nothing in the world allocates after start-up, so each of
// these is a hard limit; creation past one is refused and the caller gets none.
inline constexpr int kMaxParticles = 5000;       // pair table is kMaxParticles squared bits
inline constexpr int kMaxSprings = 20000;        // spring pool
inline constexpr int kMaxBodies = 300;           // body registry
inline constexpr int kSpringListCapacity = 200;  // each of a particle's two spring lists
inline constexpr int kTrianglesPerSpring = 10;   // skin triangles one spring may edge
inline constexpr int kMaxSkinTriangles = 50000;  // skin triangle pool
inline constexpr int kMaxTextureGroups = 300;    // texture groups

// The step's force search uses at most this many threads.
inline constexpr int kMaxStepThreads = 8;

// Grid dimensions are fixed, not derived from the extents: 402 cells of 10
// reach far past the 1000-unit box on x and z.
inline constexpr int kGridX = 402;
inline constexpr int kGridY = 102;
inline constexpr int kGridZ = 402;
inline constexpr int kGridCells = kGridX * kGridY * kGridZ;  // 16,483,608

// The launcher's projectiles carry this exact green (bit pattern 0x3F7D70A4).
inline constexpr float markerGreen = 0.99f;
