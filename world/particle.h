#pragma once

#include <cstdint>
#include <cstring>

#include "world/limits.h"
#include "world/vec3.h"

class BodyHooks;
struct Spring;

// A point mass. Every pool slot holds these defaults after World::init.
// References are plain pointers into the pools; nullptr is none.
struct Particle {
  Vec3 position;
  Vec3 velocity;  // persistent: damped, takes gravity, spring and contact force
  Vec3 impulse;   // per step: moves the particle once, then cleared
  float mass = 1.0f;
  float velocityWeight = 1.0f;
  float impulseWeight = 0.05f;
  float frictionFactor = 0.3f;  // stored, not read by the step
  float bounceFactor = -0.3f;   // stored, not read by the step
  std::uint8_t active = 0;
  std::uint8_t visible = 1;
  Color3 color{0.0f, 1.0f, 0.0f};
  float size = 10.0f;
  std::uint8_t fixed = 0;
  int cell[3] = {-1, -1, -1};  // grid cell the particle is filed under, each axis offset by one
  std::uint8_t spawnCheck = 0;
  Vec3 spawnPosition;
  int springsAsFirstCount = 0;
  int springsAsSecondCount = 0;
  int springCount = 0;           // always springsAsFirstCount + springsAsSecondCount
  std::int32_t nextInCell = -1;  // pool index of the next particle in the cell list; -1 is none
  int minSprings = 0;
  std::uint8_t collapsed = 0;
  int index = 0;              // pool position, set once by World::init
  BodyHooks* body = nullptr;  // owning body, whose particleHook the step calls; none for none
  // The long lists last: everything the step reads for every particle then
  // sits in the record's first few cache lines.
  Spring* springsAsFirst[kSpringListCapacity] = {};
  Spring* springsAsSecond[kSpringListCapacity] = {};
};

// True when the particle is one of the launcher's projectiles: its green is
// markerGreen bit for bit.
inline bool isMarked(const Particle& p) {
  std::uint32_t a, b;
  float m = markerGreen;
  std::memcpy(&a, &p.color.green, 4);
  std::memcpy(&b, &m, 4);
  return a == b;
}
