#pragma once

#include "world/limits.h"

class World;
struct Particle;
struct Spring;
struct SkinTriangle;

// Skin triangle list maintenance used by breaking and by the skin store.
void hideTriangle(SkinTriangle* t);
// False, adding nothing, when the spring already lists kTrianglesPerSpring.
bool addTriangleRef(Spring* s, SkinTriangle* t);
void removeTriangleRef(Spring* s, SkinTriangle* t);

// One entry of the world's breaking work stack. Collapses nest (a break
// inside a removal inside a break), so they run on a preallocated stack
// rather than the call stack.
struct BreakFrame {
  Spring* spring;      // the spring being broken; none in a collapse frame
  Particle* particle;  // the collapsing particle; none in a break frame
  int countBefore;     // collapse frames: the list's count when its last break began; -1 before
  int stage;
};

// Each collapsing frame is a distinct particle (the collapse happens once),
// and break and collapse frames alternate, so the depth never exceeds this.
inline constexpr int kBreakStackCapacity = 2 * kMaxParticles + 4;
