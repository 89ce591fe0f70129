#include "bodies/player_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "bodies/angles.h"
#include "platform/virtual_keys.h"
#include "tests/bodies/body_fixture.h"

namespace {

class PlayerTest : public BodyTest {
 protected:
  // A registered player standing on one particle, as the start-up scene makes it.
  PlayerBody& makePlayer(float x, float y, float z) {
    player = std::make_unique<PlayerBody>(input, cursor);
    world.registerBody(player.get());
    feet = world.createParticle(x, y, z);
    player->addParticle(feet);
    return *player;
  }

  std::unique_ptr<PlayerBody> player;
  Particle* feet = nullptr;
};

TEST_F(PlayerTest, ConstructionCentresTheCursorInTheViewport) {
  struct Case {
    Viewport view;
    int x, y;
  } cases[] = {{{0, 0, 640, 480}, 320, 240}, {{3, 7, 641, 481}, 317, 233}};
  for (const Case& c : cases) {
    cursor.view = c.view;
    cursor.cursorX = cursor.cursorY = 0;
    PlayerBody body(input, cursor);
    EXPECT_EQ(cursor.cursorX, c.x);
    EXPECT_EQ(cursor.cursorY, c.y);
    EXPECT_EQ(body.pitch, -0.16f);
    EXPECT_EQ(body.yaw, -3.125f);
    EXPECT_EQ(body.jumpState, PlayerBody::Ready);
  }
}

TEST_F(PlayerTest, CameraViewPutsTheEyeAboveTheFeetAndLooksTenAhead) {
  PlayerBody none(input, cursor);
  EXPECT_FALSE(none.cameraView().has_value());

  PlayerBody& p = makePlayer(200.0f, 1.0f, 500.0f);
  p.yaw = 0.0f;
  p.pitch = 0.0f;
  std::optional<CameraView> view = p.cameraView();
  ASSERT_TRUE(view.has_value());
  const Vec3 got[3] = {view->eye, view->target, view->up};
  const double expected[9] = {200, 221, 500, 200, 221, 510, 0, 1, 0};
  for (int i = 0; i < 9; ++i) {
    const Vec3& v = got[i / 3];
    const float component = i % 3 == 0 ? v.x : i % 3 == 1 ? v.y : v.z;
    EXPECT_DOUBLE_EQ(component, expected[i]) << i;
  }

  p.yaw = kHalfPi;
  p.pitch = 0.5f;
  view = p.cameraView();
  EXPECT_DOUBLE_EQ(view->target.x, 200.0f + 10.0f * std::sin(kHalfPi) * std::cos(0.5f));
  EXPECT_DOUBLE_EQ(view->target.y, 221.0f + 10.0f * std::sin(0.5f));

  // The eye's height is a float sum: 220.300003..., not 220.300000012 as in double.
  feet->position.y = 0.3f;
  view = p.cameraView();
  EXPECT_EQ(static_cast<double>(view->eye.y), static_cast<double>(0.3f + 220.0f));
  EXPECT_NE(static_cast<double>(view->eye.y), static_cast<double>(0.3f) + 220.0);
}

TEST_F(PlayerTest, WalkingKeysPushAlongTheViewThenDampHorizontally) {
  // Yaw 0 looks along +z: W forward, S back, D to -x (screen right), A to +x.
  struct Case {
    int key;
    float x, z;
  } cases[] = {{kVkW, 0, 10.5f}, {kVkS, 0, -10.5f}, {kVkD, -10.5f, 0}, {kVkA, 10.5f, 0}};
  for (const Case& c : cases) {
    SetUp();
    PlayerBody& p = makePlayer(200.0f, 100.0f, 500.0f);
    p.yaw = 0.0f;
    keys[c.key] = 1;
    world.step();
    EXPECT_NEAR(feet->velocity.x, c.x * 0.9f, 1e-5f) << c.key;
    EXPECT_NEAR(feet->velocity.z, c.z * 0.9f, 1e-5f) << c.key;
    // The step damps the old velocity before the hook adds and damps again.
    const Vec3 before = feet->velocity;
    world.step();
    EXPECT_NEAR(feet->velocity.x, (before.x * 0.998f + c.x) * 0.9f, 1e-5f) << c.key;
    EXPECT_NEAR(feet->velocity.z, (before.z * 0.998f + c.z) * 0.9f, 1e-5f) << c.key;
  }
}

TEST_F(PlayerTest, ForwardAtYawZeroAddsExactlyWalkStepAlongZ) {
  PlayerBody& p = makePlayer(200.0f, 100.0f, 500.0f);
  p.yaw = 0.0f;
  keys[kVkW] = 1;
  world.step();
  EXPECT_EQ(feet->velocity.z, 10.5f * 0.9f);
  EXPECT_NEAR(feet->velocity.x, 0.0f, 1e-6f);
}

TEST_F(PlayerTest, WalkingAnglesAndTheirCosineAreSinglePrecision) {
  // Near yaw 0 the float rounding of pi/2 - yaw shows: 10.5 sin(yaw), or the
  // cosine taken in double, each give another velocity.x.
  const float yaw = 0.00731f;
  PlayerBody& p = makePlayer(200.0f, 100.0f, 500.0f);
  p.yaw = yaw;
  keys[kVkW] = 1;
  world.step();
  EXPECT_EQ(feet->velocity.x, 10.5f * std::cos(kHalfPi - yaw) * 0.9f);
  EXPECT_EQ(feet->velocity.z, 10.5f * std::sin(kHalfPi - yaw) * 0.9f);
  EXPECT_NE(feet->velocity.x, 10.5f * std::sin(yaw) * 0.9f);
  EXPECT_NE(feet->velocity.x,
            static_cast<float>(10.5 * std::cos(static_cast<double>(kHalfPi - yaw))) * 0.9f);
}

TEST_F(PlayerTest, WithoutKeysTheHookStillDampsHorizontalVelocity) {
  makePlayer(200.0f, 100.0f, 500.0f);
  feet->velocity = {10.0f, 0.0f, -20.0f};
  world.step();
  EXPECT_EQ(feet->velocity.x, 10.0f * 0.998f * 0.9f);
  EXPECT_EQ(feet->velocity.z, -20.0f * 0.998f * 0.9f);
}

TEST_F(PlayerTest, EachPlayerPollsTheInputItWasGiven) {
  PlayerBody& p = makePlayer(200.0f, 100.0f, 500.0f);
  p.yaw = 0.0f;
  std::uint8_t otherKeys[256] = {};
  std::uint8_t otherButtons[2] = {};
  ScriptedCursor otherCursor;
  PlayerBody other(InputState{otherKeys, otherButtons}, otherCursor);
  world.registerBody(&other);
  Particle* otherFeet = world.createParticle(600.0f, 100.0f, 500.0f);
  other.addParticle(otherFeet);
  other.yaw = 0.0f;

  otherKeys[kVkW] = 1;
  otherCursor.cursorX = 420;
  world.step();
  EXPECT_EQ(otherFeet->velocity.z, 10.5f * 0.9f);
  EXPECT_EQ(feet->velocity.z, 0.0f) << "the other's keys are not this one's";
  EXPECT_NE(other.yaw, 0.0f);
  EXPECT_EQ(p.yaw, 0.0f) << "nor is its cursor";
}

TEST_F(PlayerTest, MouseMoveTurnsOnceAndTheWarpBringsTheCursorBack) {
  PlayerBody& p = makePlayer(200.0f, 0.0f, 500.0f);
  cursor.cursorX = 420;  // 100 pixels right of the centre
  world.step();
  EXPECT_EQ(p.yaw, -3.125f + -100.0f * 0.001f * 5.0f);
  EXPECT_NEAR(p.yaw, -3.625f, 1e-6f);
  EXPECT_EQ(p.pitch, 0.0f);
  EXPECT_EQ(cursor.cursorX, 320);
  EXPECT_EQ(cursor.cursorY, 240);
  // The next step reads the warped cursor: no second turn.
  world.step();
  EXPECT_NEAR(p.yaw, -3.625f, 1e-6f);
  // 47 to the left: the two factors in turn, as 0.005 at once rounds the sum
  // the other way.
  const float turned = p.yaw;
  cursor.cursorX = 273;
  world.step();
  EXPECT_EQ(p.yaw, turned + 47.0f * 0.001f * 5.0f);
}

TEST_F(PlayerTest, PitchFollowsTheCursorHeightClampedFiveFromTheEdges) {
  struct Case {
    int y;
    int warpedY;
    float pitch;
  } cases[] = {{0, 5, 1.175f}, {-50, 5, 1.175f}, {480, 475, -1.175f}, {140, 140, 0.5f}};
  for (const Case& c : cases) {
    SetUp();
    PlayerBody& p = makePlayer(200.0f, 0.0f, 500.0f);
    keys[kVkDown] = 1;  // overwritten: the pitch is set from the cursor
    cursor.cursorY = c.y;
    world.step();
    EXPECT_NEAR(p.pitch, c.pitch, 1e-6f) << c.y;
    // The two factors one after the other: 0.005 at once rounds differently
    // at the bottom clamp (-1.17500007 against -1.17499995).
    EXPECT_EQ(p.pitch, static_cast<float>(240 - c.warpedY) * 0.001f * 5.0f) << c.y;
    EXPECT_EQ(cursor.cursorX, 320);
    EXPECT_EQ(cursor.cursorY, c.warpedY);
    // The cursor rests off the centre row, so the pitch is set again each step.
    world.step();
    EXPECT_NEAR(p.pitch, c.pitch, 1e-6f) << c.y;
  }
}

TEST_F(PlayerTest, CursorAtTheCentreSkipsTheLookAndTheJumpMachine) {
  PlayerBody& p = makePlayer(200.0f, 100.0f, 500.0f);
  keys[kVkUp] = 1;
  keys[kVkLeft] = 1;
  const int warpsBefore = cursor.warps;
  world.step();
  EXPECT_NEAR(p.pitch, -0.2f, 1e-6f);
  EXPECT_NEAR(p.yaw, -3.085f, 1e-6f);
  EXPECT_EQ(cursor.warps, warpsBefore);
  // High above the floor, yet not airborne and without the extra pull.
  EXPECT_EQ(p.jumpState, PlayerBody::Ready);
  EXPECT_EQ(feet->velocity.y, -0.1f);

  cursor.cursorX = 321;
  world.step();
  EXPECT_EQ(p.jumpState, PlayerBody::Airborne);
  EXPECT_EQ(feet->velocity.y, -0.1f * 0.998f - 0.1f - 3.0f);
}

TEST_F(PlayerTest, PlayerWithoutParticlesIgnoresArrowsAndMouse) {
  PlayerBody p(input, cursor);
  world.registerBody(&p);
  keys[kVkUp] = 1;
  cursor.cursorX = 0;
  world.step();
  EXPECT_EQ(p.pitch, -0.16f);
  EXPECT_EQ(p.yaw, -3.125f);
  EXPECT_EQ(cursor.cursorX, 0);
}

TEST_F(PlayerTest, JumpGivesTheBoostOnceThenPullsDownWhileAirborne) {
  PlayerBody& p = makePlayer(200.0f, 0.0f, 500.0f);
  cursor.cursorY = 241;  // off the centre row so the jump machine runs every step

  keys[kVkSpace] = 1;
  world.step();
  EXPECT_EQ(p.jumpBoost, 50.5f);
  EXPECT_EQ(feet->velocity.y, -0.1f);

  keys[kVkSpace] = 0;
  world.step();
  // The floor bounce of the falling step, then the boost.
  EXPECT_EQ(feet->velocity.y, (-0.1f * 0.998f - 0.1f) * -0.3f + 50.5f);
  EXPECT_EQ(p.jumpState, PlayerBody::Landed);

  // Airborne from now on: gravity and 3 more per step, no boost again.
  for (int i = 0; i < 8; ++i) {
    const float v = feet->velocity.y;
    world.step();
    EXPECT_EQ(p.jumpState, PlayerBody::Airborne);
    EXPECT_EQ(feet->velocity.y, v * 0.998f - 0.1f - 3.0f) << i;
  }
}

TEST_F(PlayerTest, HoldingSpaceDoesNotRepeatTheJump) {
  PlayerBody& p = makePlayer(200.0f, 0.0f, 500.0f);
  cursor.cursorY = 241;
  keys[kVkSpace] = 1;
  bool landed = false;
  float fastestUp = 0.0f;
  for (int i = 0; i < 300; ++i) {
    world.step();
    if (p.jumpState == PlayerBody::Airborne && feet->position.y <= 0.5f) landed = true;
    if (landed) fastestUp = std::fmax(fastestUp, feet->velocity.y);
  }
  ASSERT_TRUE(landed);
  EXPECT_EQ(p.jumpState, PlayerBody::Airborne);
  // Floor bounces only: a second boost would add 50.5.
  EXPECT_LT(fastestUp, 50.0f);

  // Released: back to the standing cycle, and a new press jumps again.
  keys[kVkSpace] = 0;
  world.step();
  EXPECT_EQ(p.jumpState, PlayerBody::Landed);
  keys[kVkSpace] = 1;
  world.step();
  world.step();
  EXPECT_GT(feet->velocity.y, 40.0f);
}

}  // namespace
