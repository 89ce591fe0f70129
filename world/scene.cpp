#include "world/scene.h"

#include <algorithm>
#include <iterator>

#include "world/breaking.h"
#include "world/refusal.h"
#include "world/spring_lookup.h"

Scene::Scene() {
  init();
}

void Scene::init() {
  for (TextureGroup& g : groups) g = TextureGroup{};
  std::fill(std::begin(triangles), std::end(triangles), SkinTriangle{});
  drawParticles = 1;
  drawSprings = 1;
  drawSkin = 1;
  drawFloor = 1;
  drawAxes = 1;
  drawHiddenSprings = 0;
  drawHiddenParticles = 0;
  groupCount = 0;
  triangleCount = 0;
  floorTexture = 0;
  particleTexture = 0;
  for (int i = 0; i < kMaxSkinTriangles; ++i) triangles[i].index = i;
}

SkinTriangle* Scene::addTriangle(Particle* const corners[3], const float s[3], const float t[3]) {
  if (triangleCount < 0 || triangleCount >= kMaxSkinTriangles) {
    reportRefusal(Refusal::kTrianglePool);
    return nullptr;
  }
  Spring* edges[3] = {springBetween(corners[0], corners[1]), springBetween(corners[1], corners[2]),
                      springBetween(corners[2], corners[0])};
  // Every edge must have room before anything is written; a spring may be
  // more than one edge of a degenerate triangle, and then needs a slot each.
  for (int e = 0; e < 3; ++e) {
    if (edges[e] == nullptr) continue;
    int needed = 0;
    for (int o = 0; o < 3; ++o) needed += edges[o] == edges[e];
    if (edges[e]->triangleCount + needed > kTrianglesPerSpring) {
      reportRefusal(Refusal::kTrianglesPerSpring);
      return nullptr;
    }
  }
  SkinTriangle& tri = triangles[triangleCount];
  for (int a = 0; a < 3; ++a) {
    tri.texS[a] = s[a];
    tri.texT[a] = t[a];
    tri.corners[a] = corners[a];
    tri.edges[a] = edges[a];
  }
  // A slot a snapshot left hidden would otherwise hold a triangle its springs
  // list but nobody draws.
  tri.visible = 1;
  for (Spring* edge : edges)
    if (edge != nullptr) addTriangleRef(edge, &tri);
  ++triangleCount;
  return &tri;
}

bool Scene::beginTextureGroup(int texture) {
  if (groupCount < 0 || groupCount >= kMaxTextureGroups) {
    reportRefusal(Refusal::kTextureGroups);
    return false;
  }
  groups[groupCount].texture = texture;
  ++groupCount;
  return true;
}
