/*
 * Checks the functions that fill a world with rings and balls, link nearby particles by springs
 * and release fixed ones. The tests lean on pool order: particles and springs are looked up by
 * index, so the order in which a builder creates them is part of what is checked. Linking is
 * tested with small arrangements whose distances are known beforehand, covering ties, the 10 unit
 * limit, repeated runs and a full candidate list.
 */
#include "model/builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "world/world.h"

namespace {

// The neighbour distance as linking measures it.
float distance3(const Vec3& p, const Vec3& q) {
  const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  return std::sqrt(dz * dz + dy * dy + dx * dx);
}

// A world of the test's own.
class Builders : public ::testing::Test {
 protected:
  // Held on the heap, with a reference beside it so that tests can write world directly. The
  // pointer must come first, because members are initialised in order of declaration.
  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  World& world = *ownedWorld;
};

TEST_F(Builders, RingCounts) {
  struct Case {
    int n;
    // The number made can differ from the number asked for: 100 gives 99.
    int made;
  } cases[] = {{1, 1}, {8, 8}, {62, 62}, {100, 99}};
  for (const Case& c : cases) {
    world.init(1000, 1000, 1000, 10, 10, 10);
    buildRing(world, 500, 300, 400, 50, c.n);
    EXPECT_EQ(world.particleCount, c.made) << c.n;
  }
}

TEST_F(Builders, RingPositions) {
  buildRing(world, 500, 300, 400, 50, 1);
  ASSERT_EQ(world.particleCount, 1);
  // The first particle lies at angle zero, straight along +x: 500 + 50 = 550.
  EXPECT_EQ(world.particles[0].position.x, 550.0f);
  EXPECT_EQ(world.particles[0].position.y, 300.0f);
  EXPECT_EQ(world.particles[0].position.z, 400.0f);
  EXPECT_EQ(world.particles[0].visible, 1);
  EXPECT_EQ(world.particles[0].size, 10.0f);
  EXPECT_EQ(world.particles[0].color.green, 1.0f);

  world.init(1000, 1000, 1000, 10, 10, 10);
  buildRing(world, 500, 300, 400, 50, 8);
  ASSERT_EQ(world.particleCount, 8);
  for (int i = 0; i < 8; ++i) {
    const Vec3& p = world.particles[i].position;
    const double angle = std::atan2(p.z - 400.0, p.x - 500.0);
    const double expected = i * M_PI / 4;
    // atan2 gives angles from -pi to pi while expected runs on to 7 * pi / 4, so the difference is
    // brought back to within half a turn. For i = 5, -2.356 - 3.927 = -6.283, which wraps to 0.
    EXPECT_NEAR(std::remainder(angle - expected, 2 * M_PI), 0.0, 1e-5) << i;
    EXPECT_NEAR(std::hypot(p.x - 500.0, p.z - 400.0), 50.0, 1e-4);
  }
  // Angles grow from +x towards +z.
  EXPECT_GT(world.particles[2].position.z, 440.0f);
}

// Zero and negative counts leave the world as it was.
TEST_F(Builders, RingWithoutParticlesIsIgnored) {
  buildRing(world, 500, 300, 400, 50, 0);
  buildRing(world, 500, 300, 400, 50, -3);
  EXPECT_EQ(world.particleCount, 0);
}

TEST_F(Builders, Ball) {
  // Takes index 0 before the ball is built, so the ball has to link its own particles without
  // assuming they start at 0.
  world.createParticle(10, 10, 10);
  buildBall(world, 100, 150, 100, 50);
  // The outer shell has 155 particles and the inner one 82, which makes 237.
  ASSERT_EQ(world.particleCount, 1 + 237);
  ASSERT_GT(world.springCount, 0);
  // The top of the outer shell, then the top of the inner one.
  EXPECT_EQ(world.particles[1].position.y, 195.0f);
  EXPECT_FLOAT_EQ(world.particles[1 + 155].position.y, 185.0f);
  for (int i = 0; i < world.springCount; ++i) {
    const Spring& s = world.springs[i];
    // The same float product must come out exactly, so a change in how the break length is
    // computed shows here.
    EXPECT_EQ(s.breakLength, s.restLength * 10.7f);
    EXPECT_EQ(s.minLength, 0.0f);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.stiffness, 6.0f);
    EXPECT_LT(s.restLength, 20.0f);
    // The earlier particle at index 0 must stay out of the ball's springs.
    EXPECT_GE(s.first->index, 1);
    // Takes second as the higher index of the pair, so an outer second means that both ends are
    // outer.
    const bool bothOuter = s.second->index < 1 + 155;
    if (bothOuter) {
      EXPECT_GT(s.restLength, 8.0f);
    }
  }
  for (int i = 1; i < world.particleCount; ++i) EXPECT_EQ(world.particles[i].body, nullptr);
}

TEST_F(Builders, BallLinksEveryQualifyingPair) {
  buildBall(world, 100, 150, 100, 50);
  const int n = world.particleCount;
  int expected = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const Vec3& a = world.particles[i].position;
      const Vec3& b = world.particles[j].position;
      const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
      const float d = std::sqrt(dz * dz + dy * dy + dx * dx);
      // Since i < j, j below 155 puts both particles on the outer shell, where pairs at 8 or
      // closer get no spring.
      const bool outer = j < 155;
      if (d < 20.0f && (!outer || d > 8.0f)) {
        ++expected;
        EXPECT_NE(world.findSpring(&world.particles[i], &world.particles[j]), nullptr);
      }
    }
  // Together with the lookups above, equal counts show that no pair outside the rule was linked.
  EXPECT_EQ(world.springCount, expected);
}

TEST_F(Builders, BallThatDoesNotFitIsRefused) {
  // Pretends the pool is almost full: 236 places are left, one fewer than the ball's 237. The
  // count must then stay as it was, with no partial ball.
  world.particleCount = kMaxParticles - 236;
  buildBall(world, 100, 150, 100, 50);
  EXPECT_EQ(world.particleCount, kMaxParticles - 236);
  EXPECT_EQ(world.springCount, 0);
}

// Particle 0 at the centre with seven neighbours within 10 that are more
// than 10 from one another, at distinct distances 9.55, 9.60, ...
std::vector<int> sevenNeighbours(World& world, float red) {
  world.init(1000, 1000, 1000, 10, 10, 10);
  Particle* centre = world.createParticle(500, 500, 500);
  centre->color.red = red;
  // With the golden ratio, these directions are corners of an icosahedron. Neighbouring corners
  // are about 1.05 times the radius apart, so even at 9.55 they are about 10.04 from each other
  // and do not link among themselves.
  const double g = (1 + std::sqrt(5.0)) / 2;
  const double directions[7][3] = {{0, 1, g}, {0, -1, g}, {0, 1, -g}, {0, -1, -g},
                                   {1, g, 0}, {-1, g, 0}, {g, 0, 1}};
  // Added out of distance order, so the sort has work to do.
  const int rank[7] = {3, 6, 0, 5, 1, 4, 2};
  std::vector<int> byRank(7);
  for (int i = 0; i < 7; ++i) {
    // Ranks 0 to 6 give 9.55 to 9.85, all inside the limit of 10.
    const double r = 9.55 + 0.05 * rank[i];
    const double len = std::sqrt(1 + g * g);
    world.createParticle(static_cast<float>(500 + r * directions[i][0] / len),
                         static_cast<float>(500 + r * directions[i][1] / len),
                         static_cast<float>(500 + r * directions[i][2] / len));
    // Particle 0 is the centre, so direction i becomes particle i + 1. Rank 0 belongs to direction
    // 2, hence byRank[0] is 3.
    byRank[rank[i]] = i + 1;
  }
  return byRank;
}

TEST_F(Builders, LinkNeighboursNearestAndFarthest) {
  struct Case {
    float red;
    // A red value of 1 gives the four nearest and then the two farthest, leaving out position 4.
    // Other values give five nearest, so all seven are linked.
    std::vector<int> positions;  // sorted-list positions linked, in link order
  } cases[] = {{1.0f, {0, 1, 2, 3, 6, 5}}, {0.0f, {0, 1, 2, 3, 4, 6, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.red);
    const std::vector<int> byRank = sevenNeighbours(world, c.red);
    linkNeighbours(world);
    ASSERT_GE(world.springCount, static_cast<int>(c.positions.size()));
    for (std::size_t k = 0; k < c.positions.size(); ++k) {
      const Spring& s = world.springs[k];
      EXPECT_EQ(s.first->index, 0);
      EXPECT_EQ(s.second->index, byRank[c.positions[k]]) << k;
      const float d = distance3(world.particles[0].position, s.second->position);
      EXPECT_EQ(s.restLength, d);
      EXPECT_EQ(s.minLength, 0.8f * d);
      EXPECT_EQ(s.breakLength, 1.4f * d);
      EXPECT_EQ(s.visible, 0);
      EXPECT_EQ(s.color.green, 1.0f);
    }
    // The neighbour left out links back to the centre on its own turn.
    EXPECT_EQ(world.springCount, 7);
    // Linking also records where each particle stood as its spawn position.
    for (int i = 0; i < world.particleCount; ++i)
      EXPECT_EQ(world.particles[i].spawnPosition.x, world.particles[i].position.x);
  }
}

// Seven neighbours all exactly 5 away: equal distances keep their scan order,
// so the fifth one found is the one the centre leaves out.
TEST_F(Builders, LinkNeighboursKeepsScanOrderForEqualDistances) {
  world.createParticle(500, 500, 500)->color.red = 1.0f;
  const float offsets[7][3] = {{5, 0, 0}, {-5, 0, 0}, {0, 5, 0}, {0, -5, 0},
                               {0, 0, 5}, {0, 0, -5}, {3, 4, 0}};
  for (const auto& o : offsets) world.createParticle(500 + o[0], 500 + o[1], 500 + o[2]);
  linkNeighbours(world);
  // The sorted order is particles 1 to 7. The four nearest are 1 to 4, the two from the far end
  // are 7 and 6, and 5 is left out.
  const int expected[6] = {1, 2, 3, 4, 7, 6};
  ASSERT_GE(world.springCount, 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(world.springs[k].first->index, 0);
    EXPECT_EQ(world.springs[k].second->index, expected[k]) << k;
  }
}

TEST_F(Builders, LinkNeighboursShowsSpringsOfHalfRedParticles) {
  Particle* a = world.createParticle(500, 500, 500);
  world.createParticle(505, 500, 500);
  // Exactly 0.5 on one end is enough to make the spring visible and red; the other particle keeps
  // its own colour.
  a->color.red = 0.5f;
  linkNeighbours(world);
  ASSERT_EQ(world.springCount, 1);
  EXPECT_EQ(world.springs[0].visible, 1);
  EXPECT_EQ(world.springs[0].color.red, 1.0f);
  EXPECT_EQ(world.springs[0].color.green, 0.0f);
}

TEST_F(Builders, LinkNeighboursTwiceMakesNothingNew) {
  for (int i = 0; i < 40; ++i)
    world.createParticle(500 + (i % 7) * 3.0f, 500 + (i / 7) * 4.0f, 500);
  world.createParticle(500, 500, 500);  // same place as particle 0: never a candidate
  linkNeighbours(world);
  const int springs = world.springCount;
  EXPECT_GT(springs, 0);
  EXPECT_EQ(world.findSpring(&world.particles[0], &world.particles[40]), nullptr);
  // The second run meets the same pairs again and must find their springs instead of adding
  // duplicates.
  linkNeighbours(world);
  EXPECT_EQ(world.springCount, springs);
}

TEST_F(Builders, LinkNeighboursFarApartOnlySetsSpawnPositions) {
  // Moved after creation, so the check below tells the current position, 150, from the one it was
  // created at, 100.
  world.createParticle(100, 100, 100)->position.x = 150;
  world.createParticle(300, 100, 100);
  // The offsets 6 and 8 give a distance of exactly 10, which must not link because the limit is
  // exclusive.
  world.createParticle(306, 108, 100);  // exactly 10 from the one before
  linkNeighbours(world);
  EXPECT_EQ(world.springCount, 0);
  EXPECT_EQ(world.particles[0].spawnPosition.x, 150.0f);
}

// 600 neighbours: the list keeps the 500 nearest, so the farthest links go to
// the 499th and 500th nearest.
TEST_F(Builders, LinkNeighboursKeepsTheNearest500) {
  Particle* centre = world.createParticle(500, 500, 500);
  centre->color.red = 1.0f;
  for (int i = 0; i < 600; ++i) {
    // Farthest first, so the full list has to replace entries.
    const float r = 9.9f - i * 0.015f;
    const float angle = i * 2.39996f;
    const float h = std::fmod(i * 0.618034f, 1.0f) * 2 - 1;
    // Makes h and rr the two parts of a unit vector, so the particle's distance from the centre is
    // r whatever the angle. That distance runs from 9.9 down to about 0.9.
    const float rr = std::sqrt(1 - h * h);
    world.createParticle(500 + r * rr * std::cos(angle), 500 + r * h,
                         500 + r * rr * std::sin(angle));
  }
  linkNeighbours(world);
  // Particle i + 1 is at rank 599 - i from the centre.
  auto particleAtRank = [](int rank) { return 1 + (599 - rank); };
  // Four nearest, then the last two places of the 500 kept. Rank 499 is particle 1 + (599 - 499) =
  // 101, so particles 1 to 100 were pushed out.
  const int expected[6] = {0, 1, 2, 3, 499, 498};
  for (int k = 0; k < 6; ++k) {
    ASSERT_LT(k, world.springCount);
    EXPECT_EQ(world.springs[k].first->index, 0);
    EXPECT_EQ(world.springs[k].second->index, particleAtRank(expected[k])) << k;
  }
}

TEST_F(Builders, ReleaseFixed) {
  Particle* fixedOne = world.createParticle(1, 1, 1);
  Particle* freeOne = world.createParticle(2, 2, 2);
  fixedOne->fixed = 1;
  fixedOne->velocity = Vec3{1, 2, 3};
  fixedOne->impulse = Vec3{4, 5, 6};
  freeOne->velocity = Vec3{7, 8, 9};
  releaseFixed(world);
  EXPECT_EQ(fixedOne->fixed, 0);
  EXPECT_EQ(fixedOne->velocity.y, 0.0f);
  // Release clears the velocity of a fixed particle but keeps its impulse and position. A particle
  // that was already free keeps its velocity.
  EXPECT_EQ(fixedOne->impulse.y, 5.0f);
  EXPECT_EQ(fixedOne->position.x, 1.0f);
  EXPECT_EQ(freeOne->velocity.y, 8.0f);
}

}  // namespace
