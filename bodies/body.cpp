/*
 * Keeps only the first pointer and a count, so additions must be consecutive in the pool.
 */
#include "bodies/body.h"

void Body::particleHook(World&, Particle&) {}

void Body::stepHook(World&) {}

void Body::addParticle(Particle* p) {
  if (firstParticle == nullptr) firstParticle = p;
  p->body = this;
  ++particleCount;
}

void Body::addSpring(Spring* s) {
  if (firstSpring == nullptr) firstSpring = s;
  ++springCount;
}
