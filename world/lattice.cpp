#include "world/lattice.h"

#include <cmath>
#include <memory>

#include "world/pair_flag_cache.h"

namespace {

// The springs are made as a placed model's are: rest at their length,
// breaking past 55 % stretch.
constexpr Color3 kLatticeColor{0.1f, 0.1f, 0.1f};
constexpr float kMinLengthFactor = 0.6f;
constexpr float kBreakLengthFactor = 1.55f;
// The lower corner: centred on x and z, resting just above the floor.
constexpr Vec3 kLatticeCorner{444.0f, 6.0f, 444.0f};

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
  return w.createSpring(a, b, rest, kMinLengthFactor * rest, kBreakLengthFactor * rest, 1.0f, 1.0f,
                        0, kLatticeColor) != nullptr;
}

}  // namespace

void buildLattice(World& w) {
  int base = w.particleCount;
  {
    // Nothing changes a particle's pair flags while the particles are made.
    const auto pairFlags = std::make_unique<PairFlagCache>(w);
    for (int k = 0; k < kLatticeSide; ++k)
      for (int j = 0; j < kLatticeSide; ++j)
        for (int i = 0; i < kLatticeSide; ++i)
          if (w.createParticle(kLatticeCorner.x + kLatticeSpacing * static_cast<float>(i),
                               kLatticeCorner.y + kLatticeSpacing * static_cast<float>(j),
                               kLatticeCorner.z + kLatticeSpacing * static_cast<float>(k)) ==
              nullptr)
            return;
  }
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
