#include "bodies/launcher_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bodies/angles.h"
#include "tests/bodies/body_fixture.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/spatial_grid.h"

namespace {

class LauncherTest : public BodyTest {
 protected:
  // As the start-up scene builds it: registered first, then the player's particle.
  LauncherBody& makeLauncher(float x, float y, float z) {
    launcher = std::make_unique<LauncherBody>(world, input, cursor);
    world.registerBody(launcher.get());
    feet = world.createParticle(x, y, z);
    launcher->addParticle(feet);
    launcher->yaw = 0.0f;
    launcher->pitch = 0.0f;
    return *launcher;
  }

  Particle& link(int i) { return launcher->chain->firstParticle[i]; }

  // Whether a shot was fired in the step just run: only a shot sets 2.
  bool shot() const { return launcher->chain->lifetime == 2; }

  std::unique_ptr<LauncherBody> launcher;
  Particle* feet = nullptr;
};

TEST_F(LauncherTest, ChainIsAContiguousIdleMarkedRun) {
  LauncherBody& l = makeLauncher(200.0f, 1.0f, 500.0f);
  ChainBody& chain = *l.chain;
  ASSERT_EQ(chain.particleCount, 100);
  EXPECT_EQ(chain.firstParticle, &world.particles[0]);
  EXPECT_EQ(feet, &world.particles[100]);
  for (int i = 0; i < 100; ++i) {
    const Particle& p = link(i);
    EXPECT_EQ(p.body, &chain);
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.fixed, 1);
    EXPECT_EQ(p.size, 5.0f);
    EXPECT_TRUE(isMarked(p));
    EXPECT_EQ(p.color.red, 0.0f);
    EXPECT_EQ(p.color.blue, 0.0f);
  }
  // Never fired: stays idle at the origin.
  steps(3);
  EXPECT_EQ(link(0).active, 0);
  EXPECT_EQ(link(0).position.z, 0.0f);
}

TEST_F(LauncherTest, ShotLaysTheChainAlongTheLineOfSightAndParksTheRest) {
  struct Case {
    Vec3 feet;
    int onLine;
    float firstZ;
  } cases[] = {
      {{200, 1, 500}, 58, 540},  // 996 is the last point inside the box
      {{200, 1, 100}, 100, 140},
      {{200, 1, 980}, 1, 1020},  // eye near the wall: the first point lies outside
  };
  for (const Case& c : cases) {
    SetUp();
    makeLauncher(c.feet.x, c.feet.y, c.feet.z);
    buttons[0] = 1;
    world.step();
    ASSERT_TRUE(shot());
    for (int i = 0; i < 100; ++i) {
      const Particle& p = link(i);
      EXPECT_EQ(p.fixed, 1);
      int cell[3];
      world.cellOf(p.position, cell);
      EXPECT_TRUE(cell[0] == p.cell[0] && cell[1] == p.cell[1] && cell[2] == p.cell[2]) << i;
      if (i < c.onLine) {
        EXPECT_EQ(p.active, 1) << i;
        EXPECT_NEAR(p.position.x, 200.0f, 1e-4f) << i;
        EXPECT_EQ(p.position.y, 221.0f) << i;
        EXPECT_EQ(p.position.z, c.firstZ + 8.0f * i) << i;
      } else {
        EXPECT_EQ(p.active, 0) << i;
        EXPECT_EQ(p.position.x, 0.0f) << i;
        EXPECT_EQ(p.position.y, 0.0f) << i;
        EXPECT_EQ(p.position.z, 0.0f) << i;
      }
    }
  }
}

TEST_F(LauncherTest, ShotStepIsSinglePrecisionInItsOwnOrder) {
  // Near yaw 0 the float rounding of pi/2 - yaw shows: sin(yaw) in its place
  // gives another x, which the feet at x 0 keep visible in the positions.
  const float yaw = 0.018275f, pitch = 0.3f;
  LauncherBody& l = makeLauncher(0.0f, 1.25f, 300.75f);
  l.yaw = yaw;
  l.pitch = pitch;
  buttons[0] = 1;
  world.step();
  ASSERT_TRUE(shot());
  const Vec3 d{std::cos(kHalfPi - yaw) * 8.0f * std::cos(pitch), std::sin(pitch) * 8.0f,
               std::sin(kHalfPi - yaw) * 8.0f * std::cos(pitch)};
  const Vec3 q{0.0f + 5.0f * d.x, 1.25f + 220.0f + 5.0f * d.y, 300.75f + 5.0f * d.z};
  EXPECT_EQ(link(0).position.x, q.x);
  EXPECT_EQ(link(0).position.y, q.y);
  EXPECT_EQ(link(0).position.z, q.z);
  EXPECT_EQ(link(1).position.x, q.x + d.x);
  EXPECT_EQ(link(1).position.y, q.y + d.y);
  EXPECT_EQ(link(1).position.z, q.z + d.z);
  EXPECT_NE(d.x, std::sin(yaw) * 8.0f * std::cos(pitch));
}

TEST_F(LauncherTest, FirstPointOutsideTheBoxIsFiledInTheGrid) {
  makeLauncher(995.0f, 990.0f, 995.0f);
  launcher->yaw = 0.8f;
  launcher->pitch = 0.5f;
  buttons[0] = 1;
  world.step();
  const Particle& p = link(0);
  ASSERT_GT(p.position.y, 1000.0f);
  // Found in the list its cell names.
  ASSERT_TRUE(cellInGrid(p.cell));
  const std::int32_t head = world.grid.head(cellIndex(p.cell[0], p.cell[1], p.cell[2]));
  bool found = false;
  for (std::int32_t at = head; at >= 0; at = world.particles[at].nextInCell) {
    if (at == p.index) found = true;
  }
  EXPECT_TRUE(found);
  // The chain keeps shoving through the step without leaving the grid.
  steps(5);
}

TEST_F(LauncherTest, ButtonsFireOnTheirSteps) {
  struct Case {
    bool left, right;
    std::vector<int> shots;
  } cases[] = {
      {true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {false, true, {1, 9, 17}},
      {true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    SetUp();
    makeLauncher(200.0f, 1.0f, 500.0f);
    buttons[0] = c.left;
    buttons[1] = c.right;
    std::vector<int> fired;
    for (int k = 1; k <= 18; ++k) {
      world.step();
      if (shot()) fired.push_back(k);
      // Both held: the left shot leaves the cooldown at 1, so the right never fires.
      if (c.left) {
        EXPECT_EQ(launcher->cooldown, 1);
      }
    }
    EXPECT_EQ(fired, c.shots) << c.left << c.right;
  }
}

TEST_F(LauncherTest, ChainSwitchesOffTwoStepsAfterTheLastShot) {
  makeLauncher(200.0f, 1.0f, 500.0f);
  buttons[0] = 1;
  steps(3);
  buttons[0] = 0;
  world.step();  // the shot of step 3 is still lit
  EXPECT_EQ(link(0).active, 1);
  EXPECT_EQ(launcher->chain->lifetime, 1);
  world.step();
  EXPECT_EQ(launcher->chain->lifetime, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(link(i).active, 0) << i;
}

TEST_F(LauncherTest, ChainShovesAParticleOnTheLineOfSight) {
  makeLauncher(200.0f, 1.0f, 500.0f);
  Particle* target = world.createParticle(203.0f, 221.0f, 600.0f);
  buttons[0] = 1;
  world.step();
  buttons[0] = 0;
  world.step();
  // Links at z 596 and 604 are 5 away: each pushes 3 x 5 x 5 x 1.1 = 82.5,
  // three fifths of it along +x; along z the two cancel.
  EXPECT_NEAR(target->velocity.x, 2.0f * 82.5f * 0.6f * 0.998f, 0.01f);
  EXPECT_NEAR(target->velocity.z, 0.0f, 1e-3f);
}

TEST_F(LauncherTest, ShotAfterASmallerSnapshotFilesOnlyLiveParticles) {
  // Two loose particles saved, then read over a world that holds the chain:
  // links 2 to 99 and the player's particle lie past the end of the pool.
  world.createParticle(100.0f, 1.0f, 100.0f);
  world.createParticle(900.0f, 1.0f, 900.0f);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(saveSnapshot(world, scene, file));
  SetUp();
  makeLauncher(200.0f, 1.0f, 500.0f);
  std::rewind(file);
  ASSERT_TRUE(loadSnapshot(world, scene, file));
  std::fclose(file);
  ASSERT_EQ(world.particleCount, 2);

  buttons[0] = 1;
  world.step();
  ASSERT_TRUE(shot());
  // The live links are laid; every cell list holds live particles only.
  EXPECT_EQ(link(1).position.z, 548.0f);
  for (std::int64_t c = 0; c < kGridCells; ++c) {
    int guard = 0;
    for (std::int32_t at = world.grid.head(c); at >= 0 && guard < 10;
         at = world.particles[at].nextInCell, ++guard)
      ASSERT_LT(at, world.particleCount) << "cell " << c;
  }
  // A particle created where link 2 would have been starts a sound list: the
  // step that scans it ends.
  Particle* p = world.createParticle(200.0f, 221.0f, 556.0f);
  ASSERT_EQ(p, &link(2));
  EXPECT_EQ(p->nextInCell, -1);
  steps(2);
}

TEST_F(LauncherTest, LauncherWithoutItsParticleFiresNothing) {
  launcher = std::make_unique<LauncherBody>(world, input, cursor);
  world.registerBody(launcher.get());
  buttons[0] = buttons[1] = 1;
  steps(3);
  EXPECT_EQ(launcher->chain->lifetime, 0);
  EXPECT_EQ(link(0).active, 0);
  EXPECT_EQ(link(0).position.z, 0.0f);
}

TEST_F(LauncherTest, ChainCutShortByAFullPoolIsWalkedOnlyAsFarAsItGoes) {
  Particle* player = world.createParticle(200.0f, 1.0f, 500.0f);
  // Spread out and fixed so the step stays cheap.
  for (int i = 0; world.particleCount < kMaxParticles - 30; ++i) {
    world.createParticle(5.0f + (i % 90) * 10.0f, 600.0f, 5.0f + (i / 90) * 10.0f)->fixed = 1;
  }
  launcher = std::make_unique<LauncherBody>(world, input, cursor);
  world.registerBody(launcher.get());
  launcher->addParticle(player);
  launcher->yaw = 0.0f;
  launcher->pitch = 0.0f;
  ASSERT_EQ(launcher->chain->particleCount, 30);
  ASSERT_EQ(world.particleCount, kMaxParticles);
  const Spring untouched = world.springs[0];

  buttons[0] = 1;
  world.step();
  ASSERT_TRUE(shot());
  for (int i = 0; i < 30; ++i) EXPECT_EQ(link(i).position.z, 540.0f + 8.0f * i) << i;
  EXPECT_EQ(world.particleCount, kMaxParticles);
  EXPECT_EQ(world.springs[0].first, untouched.first);
  EXPECT_EQ(world.springs[0].active, untouched.active);
  buttons[0] = 0;
  steps(2);
  EXPECT_EQ(link(29).active, 0);
}

}  // namespace
