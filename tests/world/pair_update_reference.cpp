/*
 * Writes the bits of one particle against every particle in use by testing the rules in a fixed
 * order, so the first that applies decides both directions of the pair.
 */
#include "tests/world/pair_update_reference.h"

#include "world/spring_lookup.h"

namespace {

bool spawnClose(const Particle& p, const Particle& q) {
  float dx = p.spawnPosition.x - q.spawnPosition.x;
  float dy = p.spawnPosition.y - q.spawnPosition.y;
  float dz = p.spawnPosition.z - q.spawnPosition.z;
  return dx * dx + dy * dy + dz * dz < 100.0f;
}

void pairRule(const Particle& p, const Particle& q, bool& pq, bool& qp) {
  if (isMarked(p) || isMarked(q)) {
    pq = qp = true;
  } else if (p.fixed && q.fixed) {
    pq = qp = false;
  } else if (springBetween(&p, &q) != nullptr) {
    pq = qp = false;
  } else if (p.spawnCheck && q.spawnCheck && spawnClose(p, q)) {
    pq = qp = false;
  } else if (p.fixed || q.fixed) {
    pq = qp = true;
  } else {
    // The lower index owns a pair of moving particles. When q is p itself both are false, so the
    // two writes to that one bit agree.
    pq = p.index < q.index;
    qp = q.index < p.index;
  }
}

}  // namespace

void referenceUpdatePairs(World& world, Particle* p) {
  if (p == nullptr) return;
  for (int i = 0; i < world.particleCount && i < kMaxParticles; ++i) {
    Particle& q = world.particles[i];
    bool pq, qp;
    pairRule(*p, q, pq, qp);
    world.pairTable.set(World::pairBit(*p, q), pq);
    world.pairTable.set(World::pairBit(q, *p), qp);
  }
}
