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
  // True when particleHook changes nothing but the velocity of the particle it
  // is given (and the body's own fields): no position, flag or other
  // particle, no creation; and reads of other particles nothing but their
  // positions. The step then works out contacts and springs ahead of the
  // sweep, and may have later particles hold their velocities from the start
  // of the step while the hook runs; otherwise it runs the sweep strictly in
  // order.
  virtual bool particleHookOnlyPushes() const { return false; }
};
