/*
 * Checks a body that steers one fixed particle with the keys and, while G is held, creates free
 * particles where it stands. The fixture initialises the world before building and registering the
 * emitter, whose own particle takes slot 0, so emissions start at slot 1. Running SetUp again
 * therefore gives a fresh world, released keys and a new emitter.
 */
#include "bodies/emitter_body.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/virtual_keys.h"
#include "tests/bodies/body_fixture.h"

namespace {

class EmitterTest : public BodyTest {
 protected:
  void SetUp() override {
    BodyTest::SetUp();
    emitter = std::make_unique<EmitterBody>(world, input);
    world.registerBody(emitter.get());
  }

  std::unique_ptr<EmitterBody> emitter;
};

TEST_F(EmitterTest, EmitterParticleIsBigYellowFixedAndFiledAtTheOrigin) {
  const Particle& p = *emitter->firstParticle;
  // The emitter points at its particle without counting it as a member, so the count stays 0 and
  // the particle has no body.
  EXPECT_EQ(emitter->particleCount, 0);
  EXPECT_EQ(p.body, nullptr);
  EXPECT_EQ(p.position.x, 300.0f);
  EXPECT_EQ(p.position.y, 300.0f);
  EXPECT_EQ(p.position.z, 300.0f);
  EXPECT_EQ(p.fixed, 1);
  EXPECT_EQ(p.active, 1);
  EXPECT_EQ(p.size, 100.0f);
  EXPECT_EQ(p.color.red, 1.0f);
  EXPECT_EQ(p.color.green, 1.0f);
  EXPECT_EQ(p.color.blue, 0.0f);
  EXPECT_EQ(p.cell[0], 1);
  EXPECT_EQ(p.cell[1], 1);
  EXPECT_EQ(p.cell[2], 1);
}

TEST_F(EmitterTest, KeysMoveTheParticleWithoutRefiling) {
  keys[kVkL] = 1;
  steps(10);
  const Particle& p = *emitter->firstParticle;
  EXPECT_EQ(p.position.x, 310.0f);
  keys[kVkJ] = 1;
  keys[kVkI] = keys[kVkH] = 1;
  steps(4);
  EXPECT_EQ(p.position.x, 310.0f);
  EXPECT_EQ(p.position.y, 304.0f);
  EXPECT_EQ(p.position.z, 304.0f);
  EXPECT_EQ(p.cell[0], 1);
  EXPECT_EQ(p.cell[1], 1);
  EXPECT_EQ(p.cell[2], 1);
}

TEST_F(EmitterTest, HeldGEmitsEveryElevenStepsAndAtOnceAfterAPause) {
  struct Case {
    int idleSteps;
    // Emissions lie 11 steps apart. With no idle step before G, the first waits until step 2; the
    // fourth would fall on step 34 or 35, past the 30 run here.
    std::vector<int> emissions;  // steps, counted from the first with G held
  } cases[] = {{5, {1, 12, 23}}, {0, {2, 13, 24}}};
  for (const Case& c : cases) {
    SetUp();
    steps(c.idleSteps);
    keys[kVkG] = 1;
    keys[kVkL] = 1;
    std::vector<int> seen;
    for (int k = 1; k <= 30; ++k) {
      const int before = world.particleCount;
      world.step();
      if (world.particleCount == before) continue;
      seen.push_back(k);
      ASSERT_EQ(world.particleCount, before + 1);
      // The count before the step is also the slot the new particle takes.
      const Particle& q = world.particles[before];
      // Created after this step's move, where the emitter then is.
      EXPECT_EQ(q.position.x, emitter->firstParticle->position.x);
      EXPECT_EQ(q.position.y, 300.0f);
      EXPECT_EQ(q.color.red, 0.5f);
      EXPECT_EQ(q.color.green, 0.0f);
      EXPECT_EQ(q.size, 50.0f);
      EXPECT_EQ(q.minSprings, 2);
      EXPECT_EQ(q.active, 1);
      EXPECT_EQ(q.fixed, 0);
      EXPECT_EQ(q.body, nullptr);
    }
    EXPECT_EQ(seen, c.emissions) << c.idleSteps;
    // The first one has been falling free since.
    EXPECT_LT(world.particles[1].position.y, 300.0f);
  }
}

TEST_F(EmitterTest, EmissionOutsideTheBoxIsFiledInTheGrid) {
  emitter->firstParticle->position = Vec3{-500.0f, 5000.0f, 9000.0f};
  keys[kVkG] = 1;
  // With no idle step the first emission comes on step 2 and the next on step 13, so three steps
  // give exactly one.
  steps(3);
  ASSERT_EQ(world.particleCount, 2);
  const Particle& q = world.particles[1];
  EXPECT_GE(q.cell[0], 0);
  EXPECT_LT(q.cell[0], kGridX);
  EXPECT_LT(q.cell[1], kGridY);
  EXPECT_LT(q.cell[2], kGridZ);
}

}  // namespace
