#pragma once

#include <string>

#include "bodies/player_body.h"
#include "world/world.h"

// Taking hold of a particle with the mouse: the particle nearest the camera's
// line of sight is tied by a spring of its own to an anchor that the sandbox
// moves along the view ray, between steps, at the distance where it was
// taken. The anchor is an inactive, fixed particle: it collides with nothing,
// is never drawn or integrated, and only its spring acts. So the pull is the
// world's own springs and fixed flags, and the step stays as it is.
class Grab {
 public:
  // How far off the line of sight a particle may be and still be taken.
  static constexpr float kReachAngle = 0.05f;  // radians, about 3 degrees
  // The pull: a spring of rest length 0 that never breaks, about as stiff as
  // a skin spring over a few units.
  static constexpr float kStiffness = 1.0f;  // creation multiplies by 6
  static constexpr float kBreakLength = 1.0e6f;

  // The particle nearest the camera's line of sight within kReachAngle,
  // skipping the camera's own particles and those of its beam, or none.
  static Particle* particleInSight(World& world, const PlayerBody& camera,
                                   const Particle* skip = nullptr);

  // Takes hold of the particle in sight: it is no longer fixed (a hanging
  // model's vertex comes loose) and pulled toward the ray. False, holding
  // nothing, with the reason in `why`, when there is none in sight or a pool
  // is full.
  bool take(World& world, const PlayerBody& camera, std::string& why);
  // Moves the anchor to the view ray; called before every step while held.
  void follow(World& world, const PlayerBody& camera);
  // Lets go: the grab's spring breaks; the particle stays as it is, free
  // unless pinned.
  void release(World& world);
  // Pins the held particle where it is (fixed), or unpins it. False without
  // a particle held.
  bool togglePin();
  // Forgets everything without touching the world: its records were
  // replaced (a restart, a snapshot read).
  void forget();

  Particle* held() const { return held_; }
  Spring* spring() const { return spring_; }
  Particle* anchor() const { return anchor_; }
  float distance() const { return distance_; }
  // Grab springs let go since the last forget: broken as far as the world
  // knows, but no tear.
  int released() const { return released_; }

 private:
  Particle* held_ = nullptr;
  Spring* spring_ = nullptr;
  Particle* anchor_ = nullptr;  // made at the first take, kept for the next ones
  float distance_ = 0.0f;
  int released_ = 0;
};
