/*
 * Checks a body that averages the positions of its particles during each step and uses the
 * previous step's mean to choose which ones the keys push. Key and jump effects therefore depend
 * on the step before, and the tests run a first step to establish a mean. The fixture lays the
 * particles out at chosen heights, and a test that builds a second walker calls SetUp first to
 * start the world afresh.
 */
#include "bodies/walker_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/virtual_keys.h"
#include "tests/bodies/body_fixture.h"

namespace {

class WalkerTest : public BodyTest {
 protected:
  // Fixed particles: the step still calls the hook but leaves their velocity
  // to it alone.
  void makeWalker(std::initializer_list<float> heights) {
    walker = std::make_unique<WalkerBody>(input);
    world.registerBody(walker.get());
    float x = 100.0f;
    for (float y : heights) {
      Particle* p = world.createParticle(x, y, 500.0f);
      p->fixed = 1;
      walker->addParticle(p);
      x += 50.0f;
    }
  }
  // Indexing from the first particle works because makeWalker creates them one after another, in
  // adjacent slots.
  Particle& at(int i) { return walker->firstParticle[i]; }

  std::unique_ptr<WalkerBody> walker;
};

TEST_F(WalkerTest, StepHookAveragesThePositionsSeenAndClearsTheSum) {
  makeWalker({10.0f, 20.0f, 30.0f, 40.0f});
  world.step();
  // The x values are 100, 150, 200 and 250, so their mean is 175; the heights add up to 100,
  // giving 25.
  EXPECT_EQ(walker->meanPosition.x, 175.0f);
  EXPECT_EQ(walker->meanPosition.y, 25.0f);
  EXPECT_EQ(walker->meanPosition.z, 500.0f);
  EXPECT_EQ(walker->positionSum.x, 0.0f);
  EXPECT_EQ(walker->positionSum.y, 0.0f);
  EXPECT_EQ(walker->positionSum.z, 0.0f);
}

TEST_F(WalkerTest, KeysPushOnlyTheParticlesAboveTheMeanInWorldDirections) {
  struct Case {
    int key;
    float x, z;
  } cases[] = {{kVkS, 0, 0.5f}, {kVkA, -0.5f, 0}, {kVkD, 0.5f, 0}, {kVkW, 0, -0.5f}};
  for (const Case& c : cases) {
    SetUp();
    makeWalker({10.0f, 20.0f, 30.0f, 40.0f});
    world.step();  // the first mean is (0, 0, 0): everything above y = 0 is pushed
    for (int i = 0; i < 4; ++i) at(i).velocity = Vec3{};
    // Pressed only after a mean of 25 exists, so the particles at 30 and 40 are pushed and those
    // at 10 and 20 are not.
    keys[c.key] = 1;
    world.step();
    for (int i = 0; i < 4; ++i) {
      const bool above = at(i).position.y > 25.0f;
      EXPECT_NEAR(at(i).velocity.x, above ? c.x : 0.0f, 1e-6f) << c.key << i;
      EXPECT_NEAR(at(i).velocity.z, above ? c.z : 0.0f, 1e-6f) << c.key << i;
    }
  }
}

TEST_F(WalkerTest, FirstStepPushesEverythingAboveTheFloor) {
  makeWalker({0.0f, 10.0f});
  keys[kVkD] = 1;
  world.step();
  // The comparison is strict: a height of 0 is not above the initial mean of 0.
  EXPECT_EQ(at(0).velocity.x, 0.0f);
  EXPECT_EQ(at(1).velocity.x, 0.5f);
}

TEST_F(WalkerTest, SpaceArmsOneStepOfLiftWhileTheMeanIsLow) {
  makeWalker({10.0f, 20.0f, 30.0f, 40.0f});
  keys[kVkSpace] = 1;
  world.step();
  // The boost is armed too late to lift anything in this step; the velocity of 3 after the next
  // step is the first lift.
  EXPECT_EQ(walker->jumpBoost, 3.0f);
  world.step();
  EXPECT_EQ(at(0).velocity.y, 3.0f);
  EXPECT_EQ(at(1).velocity.y, 0.0f);  // 20 is not below 20
  // Re-armed every step while held and low.
  world.step();
  EXPECT_EQ(at(0).velocity.y, 6.0f);

  keys[kVkSpace] = 0;
  world.step();  // lifts with the boost armed last step, then clears it
  world.step();
  EXPECT_EQ(at(0).velocity.y, 9.0f);
  EXPECT_EQ(walker->jumpBoost, 0.0f);
}

TEST_F(WalkerTest, HighMeanIsAirborneAndArmsNothing) {
  makeWalker({10.0f, 60.0f, 70.0f});
  keys[kVkSpace] = 1;
  steps(3);
  // The mean is 140 / 3, about 46.7. A boost armed on any of the first two steps would have shown
  // as lift on the lowest particle.
  EXPECT_EQ(walker->jumpState, WalkerBody::Airborne);
  EXPECT_EQ(walker->jumpBoost, 0.0f);
  EXPECT_EQ(at(0).velocity.y, 0.0f);
}

TEST_F(WalkerTest, WalkerWithoutParticlesKeepsItsMean) {
  WalkerBody empty(input);
  world.registerBody(&empty);
  // Non-zero values show that the mean is kept; dividing an empty sum by a count of 0 would give
  // NaN.
  empty.meanPosition = Vec3{1.0f, 2.0f, 3.0f};
  steps(2);
  EXPECT_EQ(empty.meanPosition.x, 1.0f);
  EXPECT_EQ(empty.meanPosition.y, 2.0f);
  EXPECT_EQ(empty.meanPosition.z, 3.0f);
}

}  // namespace
