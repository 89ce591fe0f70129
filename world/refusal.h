#pragma once

// Creation past a fixed capacity is refused (the caller gets none or false).
// Each kind of refusal is reported once per process on stderr, so a caller
// looping against a full pool does not flood the terminal.
enum class Refusal {
  kParticlePool,
  kSpringPool,
  kSpringList,
  kTrianglePool,
  kTrianglesPerSpring,
  kTextureGroups,
  kBodyRegistry,
  kCellOutsideGrid,
  kCount,
};

void reportRefusal(Refusal kind);
