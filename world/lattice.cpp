#include "world/lattice.h"

#include <cmath>

namespace {

constexpr Color3 kLatticeColor{0.1f, 0.1f, 0.1f};

int latticeIndex(int i, int j, int k) {
  return (k * kLatticeSide + j) * kLatticeSide + i;
}

// False once the spring pool is full: the builder stops there rather than
// asking a full pool for more.
bool tie(World& w, Particle* a, Particle* b) {
  if (w.springCount >= kMaxSprings) return false;
  float dx = a->position.x - b->position.x;
  float dy = a->position.y - b->position.y;
  float dz = a->position.z - b->position.z;
  float rest = std::sqrt(dx * dx + dy * dy + dz * dz);
  return w.createSpring(a, b, rest, 0.6f * rest, 1.55f * rest, 1.0f, 1.0f, 0, kLatticeColor) !=
         nullptr;
}

}  // namespace

void buildLattice(World& w) {
  int base = w.particleCount;
  for (int k = 0; k < kLatticeSide; ++k)
    for (int j = 0; j < kLatticeSide; ++j)
      for (int i = 0; i < kLatticeSide; ++i)
        if (w.createParticle(444.0f + kLatticeSpacing * static_cast<float>(i),
                             6.0f + kLatticeSpacing * static_cast<float>(j),
                             444.0f + kLatticeSpacing * static_cast<float>(k)) == nullptr)
          return;
  auto at = [&](int i, int j, int k) { return &w.particles[base + latticeIndex(i, j, k)]; };
  const int last = kLatticeSide - 1;
  for (int k = 0; k < kLatticeSide; ++k) {
    for (int j = 0; j < kLatticeSide; ++j) {
      for (int i = 0; i < kLatticeSide; ++i) {
        Particle* p = at(i, j, k);
        if (i < last && !tie(w, p, at(i + 1, j, k))) return;
        if (j < last && !tie(w, p, at(i, j + 1, k))) return;
        if (k < last && !tie(w, p, at(i, j, k + 1))) return;
        if ((i + j + k) % 2 != 0) continue;
        if (i < last && j < last && !tie(w, p, at(i + 1, j + 1, k))) return;
        if (j < last && k < last && !tie(w, p, at(i, j + 1, k + 1))) return;
        if (i < last && k < last && !tie(w, p, at(i + 1, j, k + 1))) return;
      }
    }
  }
}
