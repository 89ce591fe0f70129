#pragma once

#include "world/world.h"

// Base of every behaviour: a run of consecutive pool particles and springs,
// and two hooks the world step calls. The plain Body does nothing in either.
class Body {
 public:
  virtual ~Body() = default;

  // Called for every active particle of the body, after it was integrated.
  virtual void particleHook(Particle& p);
  // Called once per step on every registered body, after the sweep.
  virtual void stepHook();

  void addParticle(Particle* p);
  void addSpring(Spring* s);

  Particle* firstParticle = nullptr;
  int particleCount = 0;
  Spring* firstSpring = nullptr;
  int springCount = 0;
};
