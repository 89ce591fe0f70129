#pragma once

#include <cstdint>

#include "world/limits.h"
#include "world/particle.h"
#include "world/spring.h"

struct SkinTriangle {
  float texS[3] = {0.0f, 0.0f, 0.0f};
  float texT[3] = {0.0f, 0.0f, 0.0f};
  Spring* edges[3] = {};  // corners 0-1, 1-2, 2-0; none where no spring joins them
  Particle* corners[3] = {};
  std::uint8_t visible = 1;
  int index = 0;
};

// Triangles firstTriangle .. endTriangle-1 are drawn with texture.
struct TextureGroup {
  int texture = 0;
  int firstTriangle = 0;
  int endTriangle = 0;
};

struct Scene {
  // Runs init, so every Scene starts initialised.
  Scene();

  TextureGroup groups[kMaxTextureGroups];
  int groupCount = 0;
  SkinTriangle triangles[kMaxSkinTriangles];
  int triangleCount = 0;
  std::uint32_t floorTexture = 0;
  std::uint32_t particleTexture = 0;
  std::uint8_t drawParticles = 1;
  std::uint8_t drawSprings = 1;
  std::uint8_t drawSkin = 1;
  std::uint8_t drawFloor = 1;
  std::uint8_t drawAxes = 1;
  std::uint8_t drawHiddenSprings = 0;
  std::uint8_t drawHiddenParticles = 0;

  void init();
  // Returns the new triangle, or none when the pool is full or an edge spring
  // already lists kTrianglesPerSpring triangles (then nothing is added).
  SkinTriangle* addTriangle(Particle* const corners[3], const float s[3], const float t[3]);
  // Returns false when all kMaxTextureGroups groups are in use.
  bool beginTextureGroup(int texture);
};
