#include <cstdint>
#include <cstring>

#include "world/lattice.h"
#include "world_fixture.h"

namespace {

// FNV-1a over the bytes of every particle's position and velocity and every
// spring's active flag.
std::uint64_t stateHash(const World& w) {
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
      h ^= bytes[i];
      h *= 1099511628211ull;
    }
  };
  for (int i = 0; i < w.particleCount; ++i) {
    mix(&w.particles[i].position, sizeof(Vec3));
    mix(&w.particles[i].velocity, sizeof(Vec3));
  }
  for (int k = 0; k < w.springCount; ++k) mix(&w.springs[k].active, 1);
  return h;
}

}  // namespace

using LatticeTest = WorldTest;

TEST_F(LatticeTest, BuilderStopsAtTheSpringPool) {
  buildLattice(w);
  EXPECT_EQ(w.particleCount, 4913);
  EXPECT_EQ(w.springCount, kMaxSprings);
  const Particle& p = w.particles[1 + 17 + 289];
  EXPECT_EQ(p.position.x, 451.0f);
  EXPECT_EQ(p.position.y, 13.0f);
  EXPECT_EQ(p.position.z, 451.0f);
  const Spring& axis = w.springs[0];
  EXPECT_EQ(axis.first, &w.particles[0]);
  EXPECT_EQ(axis.second, &w.particles[1]);
  EXPECT_EQ(axis.restLength, 7.0f);
  EXPECT_EQ(axis.minLength, 0.6f * 7.0f);
  EXPECT_EQ(axis.breakLength, 1.55f * 7.0f);
  EXPECT_EQ(axis.stiffness, 6.0f);
  EXPECT_EQ(axis.visible, 0);
  EXPECT_EQ(axis.color.red, 0.1f);
  // Particle 0 (even): +x, +y, +z, then the (+x,+y) diagonal.
  EXPECT_EQ(w.springs[2].second, &w.particles[289]);
  EXPECT_EQ(w.springs[3].second, &w.particles[18]);
  EXPECT_FLOAT_EQ(w.springs[3].restLength, 9.899495f);
  EXPECT_EQ(w.particles[0].springsAsFirstCount, 6);
  EXPECT_EQ(w.particles[1].springsAsFirstCount, 3);
  // The pool fills with the +x spring of particle 4736 (i 10, j 6, k 16).
  EXPECT_EQ(w.springs[kMaxSprings - 1].first, &w.particles[4736]);
  EXPECT_EQ(w.springs[kMaxSprings - 1].second, &w.particles[4737]);
  EXPECT_EQ(w.particles[4737].springsAsFirstCount, 0);
}

TEST_F(LatticeTest, SteppingTwiceGivesIdenticalBytes) {
  auto other = std::make_unique<World>();
  buildLattice(w);
  buildLattice(*other);
  for (int i = 0; i < 60; ++i) {
    w.step();
    other->step();
  }
  for (int i = 0; i < w.particleCount; ++i) {
    ASSERT_EQ(std::memcmp(&w.particles[i].position, &other->particles[i].position, sizeof(Vec3)),
              0);
    ASSERT_EQ(std::memcmp(&w.particles[i].velocity, &other->particles[i].velocity, sizeof(Vec3)),
              0);
  }
  EXPECT_EQ(stateHash(w), stateHash(*other));
}

// Pins the whole simulation: any change to the order or the arithmetic of the
// step shows up here.
TEST_F(LatticeTest, GoldenHashAfterAFixedRun) {
  buildLattice(w);
  for (int i = 0; i < 300; ++i) w.step();
  EXPECT_EQ(stateHash(w), 0x637b94759abaf27cull);
}
