#pragma once

class World;
struct Particle;

// What the step calls on the bodies. The world knows bodies only through this
// interface, so it builds and links without them; Body implements it.
class BodyHooks {
 public:
  virtual ~BodyHooks() = default;

  // Called for every active particle that names this owner, after the
  // particle was integrated, with the world that is stepping.
  virtual void particleHook(World& world, Particle& p) = 0;
  // Called once per step on every registered body, after the sweep.
  virtual void stepHook(World& world) = 0;
};
