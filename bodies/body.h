#pragma once

#include "world/body_hooks.h"
#include "world/world.h"

// Base of every behaviour: a run of consecutive pool particles and springs,
// and the two hooks the world step calls. The plain Body does nothing in
// either. The world's registry and each particle's body refer to bodies
// without owning them; the program's live on the heap for the whole run.
class Body : public BodyHooks {
 public:
  // Called for every active particle of the body, after it was integrated.
  void particleHook(World& world, Particle& p) override;
  // Called once per step on every registered body, after the sweep.
  void stepHook(World& world) override;
  // The plain hook does nothing; the player's and the walker's only push
  // their particle. A subclass whose hook does more returns false.
  bool particleHookOnlyPushes() const override { return true; }

  void addParticle(Particle* p);
  void addSpring(Spring* s);

  Particle* firstParticle = nullptr;
  int particleCount = 0;
  Spring* firstSpring = nullptr;
  int springCount = 0;
};
