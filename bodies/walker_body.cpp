#include "bodies/walker_body.h"

#include <cmath>

#include "bodies/angles.h"
#include "platform/virtual_keys.h"

namespace {

constexpr float kBoostHeight = 20.0f;
constexpr float kLandHeight = 3.0f;
constexpr float kAirborneMeanHeight = 35.0f;

}  // namespace

WalkerBody::WalkerBody(InputState input) : input_(input) {}

void WalkerBody::particleHook(World&, Particle& p) {
  positionSum.x += p.position.x;
  positionSum.y += p.position.y;
  positionSum.z += p.position.z;

  if (jumpState == Ready && p.position.y < kBoostHeight) {
    p.velocity.y += jumpBoost;
  } else if (jumpState == Landed && p.position.y < kLandHeight) {
    jumpState = Ready;
  }

  // Only the top of the body is pushed, so it leans and drags the rest along.
  // The directions are fixed in the world, not taken from the camera.
  struct Push {
    int key;
    float angle;
  };
  const Push pushes[] = {{kVkS, kHalfPi}, {kVkA, kPi}, {kVkD, 0.0f}, {kVkW, kThreeHalfPi}};
  for (const Push& push : pushes) {
    if (!input_.held(push.key) || !(p.position.y > meanPosition.y)) continue;
    p.velocity.x += pushStrength * std::cos(push.angle);
    p.velocity.z += pushStrength * std::sin(push.angle);
  }
}

void WalkerBody::stepHook(World&) {
  jumpBoost = 0.0f;
  // Without particles there is nothing to average: the previous mean stays.
  if (particleCount > 0) {
    const float r = 1.0f / static_cast<float>(particleCount);
    meanPosition = Vec3{r * positionSum.x, r * positionSum.y, r * positionSum.z};
  }
  positionSum = Vec3{};

  if (meanPosition.y > kAirborneMeanHeight) {
    jumpState = Airborne;
    return;
  }
  jump::onGround(jumpState, jumpBoost, jumpSpeed, input_.held(kVkSpace));
}
