#pragma once

#include "world/particle.h"
#include "world/spring.h"

// A listed spring joining a and b (argument order does not matter): the first
// entry of the earlier particle's springsAsFirst whose second end is the
// other. None when either is none or no listed spring joins them. Needs no
// World: the lists live in the particles.
inline Spring* springBetween(const Particle* a, const Particle* b) {
  if (a == nullptr || b == nullptr) return nullptr;
  const Particle* lo = a;
  const Particle* hi = b;
  if (b->index < a->index) {
    lo = b;
    hi = a;
  }
  int count = lo->springsAsFirstCount;
  if (count > kSpringListCapacity) count = kSpringListCapacity;
  for (int k = 0; k < count; ++k) {
    Spring* s = lo->springsAsFirst[k];
    if (s != nullptr && s->second == hi) return s;
  }
  return nullptr;
}
