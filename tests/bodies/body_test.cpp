/*
 * Checks how a body records the particles and springs given to it, how the world's registry of
 * bodies fills up, and that registering a plain body does not alter the physics. The worlds are
 * stepped for real, and results are read from their pools.
 */
#include "bodies/body.h"

#include <memory>

#include "body_fixture.h"

TEST_F(BodyTest, AddingParticlesAndSpringsRecordsTheRun) {
  Body body;
  EXPECT_EQ(body.firstParticle, nullptr);
  Particle* a = world.createParticle(0, 0, 0);
  Particle* b = world.createParticle(5, 0, 0);
  body.addParticle(a);
  body.addParticle(b);
  EXPECT_EQ(body.firstParticle, a);
  EXPECT_EQ(body.particleCount, 2);
  EXPECT_EQ(b->body, &body);
  Spring* s = world.createSpring(a, b, 10.0f, 8.0f, 12.0f, 1.0f, 1.0f);
  body.addSpring(s);
  // Nothing filters duplicates: the same spring given twice counts as 2, while the first one stays
  // the start of the run.
  body.addSpring(s);
  EXPECT_EQ(body.firstSpring, s);
  EXPECT_EQ(body.springCount, 2);
}

TEST_F(BodyTest, RegistryKeepsOrderAndRefusesPastItsEnd) {
  static Body bodies[kMaxBodies + 1];
  for (int i = 0; i < kMaxBodies; ++i) ASSERT_TRUE(world.registerBody(&bodies[i]));
  EXPECT_EQ(world.bodies[0], &bodies[0]);
  EXPECT_EQ(world.bodies[2], &bodies[2]);
  EXPECT_FALSE(world.registerBody(&bodies[kMaxBodies]));
  EXPECT_FALSE(world.registerBody(nullptr));
  EXPECT_EQ(world.bodyCount, kMaxBodies);
  world.step();
}

TEST_F(BodyTest, APlainBodyLeavesTheSimulationUnchanged) {
  auto other = std::make_unique<World>();
  Body body;
  world.registerBody(&body);
  // Both worlds get identical particles and spring, but only the first world's particles join the
  // body, so any difference must come from it.
  for (World* x : {&world, other.get()}) {
    Particle* a = x->createParticle(500, 20, 500);
    Particle* b = x->createParticle(505, 22, 500);
    x->createSpring(a, b, 6, 4, 9, 1, 1);
    if (x == &world) {
      body.addParticle(a);
      body.addParticle(b);
    }
  }
  for (int i = 0; i < 50; ++i) {
    world.step();
    other->step();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(world.particles[i].position.x, other->particles[i].position.x);
    EXPECT_EQ(world.particles[i].velocity.y, other->particles[i].velocity.y);
  }
}
