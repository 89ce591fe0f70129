/*
 * Hands out particles and springs from the world's fixed pools and looks up existing ones. The
 * shorter creation forms each pass their arguments on with one more default or two, until the
 * longest form does the work. That form checks for room before it writes, fills the slot at the
 * current count, links it into the world's other structures and raises the count. Particles come
 * first, since a spring is filed in the lists of both its ends.
 */
#include <algorithm>
#include <iterator>

#include "world/refusal.h"
#include "world/spring_lookup.h"
#include "world/world.h"

namespace {

// What the shorter creation forms supply.
constexpr Color3 kGreen{0.0f, 1.0f, 0.0f};
constexpr float kDefaultSize = 10.0f;
// Stiffness arguments are stored times this.
constexpr float kStiffnessScale = 6.0f;

}  // namespace

Particle* World::createParticle(float x, float y, float z) {
  return createParticle(x, y, z, 1);
}

Particle* World::createParticle(float x, float y, float z, std::uint8_t visible) {
  return createParticle(x, y, z, visible, kGreen, kDefaultSize);
}

Particle* World::createParticle(float x, float y, float z, std::uint8_t visible,
                                const Color3& color, float size) {
  // With a minimum of 0, dropFromList starts a collapse only when the last spring goes. With a
  // minimum of 2, a particle holding 3 springs collapses on losing one.
  return createParticle(x, y, z, visible, color, size, 0);
}

Particle* World::createParticle(float x, float y, float z, std::uint8_t visible,
                                const Color3& color, float size, int minSprings) {
  return createParticle(x, y, z, visible, color, size, minSprings, 0);
}

Particle* World::createParticle(float x, float y, float z, std::uint8_t visible,
                                const Color3& color, float size, int minSprings,
                                std::uint8_t spawnCheck) {
  // The count doubles as the index of the next slot, so a negative one is refused like a full
  // pool.
  if (particleCount < 0 || particleCount >= kMaxParticles) {
    reportRefusal(Refusal::kParticlePool);
    return nullptr;
  }
  // The slot keeps the index it already has; createSpring orders the ends of a spring by it.
  Particle& p = particles[particleCount];
  p.position = Vec3{x, y, z};
  p.mass = 1.0f;
  p.visible = visible;
  p.color = color;
  p.size = size;
  p.minSprings = minSprings;
  p.spawnCheck = spawnCheck;
  p.active = 1;
  p.body = nullptr;
  // A slot a snapshot left filled would otherwise hand its old links and
  // flags to the new particle: springs that do not end here, a collapse that
  // never happened. A fresh particle starts with none of them.
  std::fill(std::begin(p.springsAsFirst), std::end(p.springsAsFirst), nullptr);
  std::fill(std::begin(p.springsAsSecond), std::end(p.springsAsSecond), nullptr);
  p.springsAsFirstCount = 0;
  p.springsAsSecondCount = 0;
  p.springCount = 0;
  // Emptying the lists counts as a spring change too.
  ++springChanges;
  p.fixed = 0;
  p.collapsed = 0;
  // Needs the position set above; pushCell below files the particle under the cell found here.
  cellOf(p.position, p.cell);
  p.spawnPosition = Vec3{x, y, z};
  p.velocity = Vec3{};
  p.impulse = Vec3{};
  pushCell(p.cell, &p);
  ++particleCount;
  updatePairs(&p);
  return &p;
}

Spring* World::createSpring(Particle* a, Particle* b, float restLength, float minLength,
                            float breakLength, float stiffness, float impulseStiffness) {
  // Hidden by default, unlike a particle. removeTriangleRef makes the spring visible when a
  // triangle covering it goes.
  return createSpring(a, b, restLength, minLength, breakLength, stiffness, impulseStiffness, 0);
}

Spring* World::createSpring(Particle* a, Particle* b, float restLength, float minLength,
                            float breakLength, float stiffness, float impulseStiffness,
                            std::uint8_t visible) {
  return createSpring(a, b, restLength, minLength, breakLength, stiffness, impulseStiffness,
                      visible, kGreen);
}

Spring* World::createSpring(Particle* a, Particle* b, float restLength, float minLength,
                            float breakLength, float stiffness, float impulseStiffness,
                            std::uint8_t visible, const Color3& color) {
  // A missing end returns null without reporting a refusal, unlike a full pool or list.
  if (a == nullptr || b == nullptr) return nullptr;
  if (springCount < 0 || springCount >= kMaxSprings) {
    reportRefusal(Refusal::kSpringPool);
    return nullptr;
  }
  Particle* first = a;
  Particle* second = b;
  // The end with the lower index becomes first: for indices 7 and 3, particle 3 lists the spring
  // in springsAsFirst and particle 7 in springsAsSecond. runBreaking relies on this order to find
  // the entries again.
  if (b->index < a->index) std::swap(first, second);
  // A spring joining a particle to itself takes one entry in each of its lists.
  if (first->springsAsFirstCount >= kSpringListCapacity ||
      second->springsAsSecondCount >= kSpringListCapacity) {
    // Both lists are checked before either is written, so a refusal cannot leave the spring filed
    // at one end only.
    reportRefusal(Refusal::kSpringList);
    return nullptr;
  }
  Spring& s = springs[springCount];
  ++springChanges;
  s.first = first;
  s.second = second;
  s.restLength = restLength;
  s.minLength = minLength;
  s.breakLength = breakLength;
  s.visible = visible;
  s.color = color;
  // An argument of 2 is stored as 12, so a stored stiffness passed back in would be scaled twice.
  s.stiffness = stiffness * kStiffnessScale;
  s.impulseStiffness = impulseStiffness * kStiffnessScale;
  s.active = 1;
  // Stale triangle links from a snapshot-filled slot would make a later break
  // hide triangles this spring never edged.
  std::fill(std::begin(s.triangles), std::end(s.triangles), nullptr);
  s.triangleCount = 0;
  first->springsAsFirst[first->springsAsFirstCount] = &s;
  ++first->springsAsFirstCount;
  // springCount is the total over both lists, so a spring from a particle to itself adds 2.
  ++first->springCount;
  second->springsAsSecond[second->springsAsSecondCount] = &s;
  ++second->springsAsSecondCount;
  ++second->springCount;
  pairTable.set(pairBit(*first, *second), false);
  pairTable.set(pairBit(*second, *first), false);
  // An exclusive bound: second has the higher index, so ends 3 and 7 raise it to at least 8. It is
  // never lowered here.
  pairTable.springEndsBelow = std::max(pairTable.springEndsBelow, second->index + 1);
  ++springCount;
  return &s;
}

// Compares current positions exactly, without tolerance. The lowest index wins when several
// particles share a point, and inactive ones are not skipped.
Particle* World::findParticleAt(float x, float y, float z) {
  for (int i = 0; i < particleCount && i < kMaxParticles; ++i) {
    const Vec3& q = particles[i].position;
    if (q.x == x && q.y == y && q.z == z) return &particles[i];
  }
  return nullptr;
}

Spring* World::findSpring(Particle* a, Particle* b) {
  return springBetween(a, b);
}
