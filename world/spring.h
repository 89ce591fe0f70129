#pragma once

#include <cstdint>

#include "world/limits.h"
#include "world/vec3.h"

struct Particle;
struct SkinTriangle;

// An elastic link. first precedes second in the particle pool.
struct Spring {
  Particle* first = nullptr;
  Particle* second = nullptr;
  int triangleCount = 0;
  float restLength = 10.0f;
  float minLength = 8.0f;  // stored and saved, read by no operation
  float breakLength = 12.0f;
  float stiffness = 1.0f;         // as held: creation multiplies the argument by 6
  float impulseStiffness = 1.0f;  // likewise
  std::uint8_t active = 0;
  std::uint8_t visible = 1;
  Color3 color{0.0f, 1.0f, 0.0f};
  int index = 0;
  // Last, so what the step reads of a spring shares one cache line.
  SkinTriangle* triangles[kTrianglesPerSpring] = {};
};
