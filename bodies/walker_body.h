#pragma once

#include "bodies/body.h"
#include "bodies/jump_state.h"
#include "platform/input_state.h"
#include "world/vec3.h"

// Steers a placed soft body: pushes the particles above the body's mean
// height in fixed world directions, and jumps it while the mean stays low.
class WalkerBody : public Body {
 public:
  // The keys are polled from the tables `input` refers to, which must outlive
  // the body.
  explicit WalkerBody(InputState input);

  enum JumpState : int { Ready = jump::Ready, Airborne = jump::Airborne, Landed = jump::Landed };

  void particleHook(World& world, Particle& p) override;
  void stepHook(World& world) override;

  Vec3 meanPosition;  // as of the last stepHook
  Vec3 positionSum;   // of the positions seen since the last stepHook
  float jumpSpeed = 3.0f;
  float jumpBoost = 0.0f;  // applied during one step only: cleared by every stepHook
  int jumpState = Ready;
  float pushStrength = 0.5f;

 private:
  InputState input_;
};
