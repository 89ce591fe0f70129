#pragma once

#include <optional>

#include "bodies/body.h"
#include "bodies/jump_state.h"
#include "platform/input_state.h"
#include "platform/platform.h"
#include "world/vec3.h"

// Where the camera stands and what it looks at; the draw turns it into the
// view transform.
struct CameraView {
  Vec3 eye;     // eyeHeight above the first particle
  Vec3 target;  // ten units along viewDirection from the eye
  Vec3 up;
};

// The first-person player: its first particle is the feet, and it owns the
// camera. Walks with W/A/S/D relative to the view, looks with the arrows and
// the mouse, jumps with Space: the keys polled from `input`, the mouse read
// from and warped back on `cursor`.
class PlayerBody : public Body {
 public:
  enum JumpState : int { Ready = jump::Ready, Airborne = jump::Airborne, Landed = jump::Landed };

  // Centres the cursor in the view. The cursor and the tables `input` refers
  // to must outlive the body.
  PlayerBody(InputState input, ViewCursor& cursor);

  void particleHook(World& world, Particle& p) override;
  void stepHook(World& world) override;

  // Unit vector along the line of sight.
  Vec3 viewDirection() const;
  // None without a particle to stand on.
  std::optional<CameraView> cameraView() const;

  float eyeHeight = 220.0f;
  float pitch = -0.16f;  // radians, positive looks up
  float yaw = -3.125f;   // radians
  int jumpState = Ready;
  float jumpSpeed = 50.5f;
  float jumpBoost = 0.0f;
  float walkStep = 10.5f;

 protected:
  InputState input_;

 private:
  ViewCursor& cursor_;
};
