/*
 * Checks that a body is only a record of particles and springs that live in the world's pools. It
 * remembers the first of each and counts what is added, while the world lists registered bodies in
 * order up to a fixed limit.
 */
#include "bodies/body.h"

#include "world_fixture.h"

using BodyTest = WorldTest;

TEST_F(BodyTest, AddingParticlesAndSpringsRecordsTheRun) {
  Body body;
  EXPECT_EQ(body.firstParticle, nullptr);
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(5, 0, 0);
  body.addParticle(a);
  body.addParticle(b);
  EXPECT_EQ(body.firstParticle, a);
  EXPECT_EQ(body.particleCount, 2);
  EXPECT_EQ(b->body, &body);
  Spring* s = tie(a, b);
  body.addSpring(s);
  // Adding the same spring again counts it again; the body does not look for duplicates.
  body.addSpring(s);
  EXPECT_EQ(body.firstSpring, s);
  EXPECT_EQ(body.springCount, 2);
}

TEST_F(BodyTest, RegistryKeepsOrderAndRefusesPastItsEnd) {
  // Static storage keeps the registered pointers valid for as long as the world holds them.
  static Body bodies[kMaxBodies + 1];
  for (int i = 0; i < kMaxBodies; ++i) ASSERT_TRUE(w.registerBody(&bodies[i]));
  EXPECT_EQ(w.bodies[0], &bodies[0]);
  EXPECT_EQ(w.bodies[2], &bodies[2]);
  EXPECT_FALSE(w.registerBody(&bodies[kMaxBodies]));
  EXPECT_FALSE(w.registerBody(nullptr));
  EXPECT_EQ(w.bodyCount, kMaxBodies);
  w.step();
}

TEST_F(BodyTest, APlainBodyLeavesTheSimulationUnchanged) {
  auto other = std::make_unique<World>();
  Body body;
  w.registerBody(&body);
  for (World* x : {&w, other.get()}) {
    Particle* a = x->createParticle(500, 20, 500);
    Particle* b = x->createParticle(505, 22, 500);
    x->createSpring(a, b, 6, 4, 9, 1, 1);
    // Only w's particles join the body; the other world is the control, and the results must be
    // exactly equal.
    if (x == &w) {
      body.addParticle(a);
      body.addParticle(b);
    }
  }
  for (int i = 0; i < 50; ++i) {
    w.step();
    other->step();
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(w.particles[i].position.x, other->particles[i].position.x);
    EXPECT_EQ(w.particles[i].velocity.y, other->particles[i].velocity.y);
  }
}
