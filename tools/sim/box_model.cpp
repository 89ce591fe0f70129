#include "tools/sim/box_model.h"

#include <cmath>

namespace {

Vec3 sub(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

void buildBoxModel(Model& model, float size) {
  model.clear();
  // Vertex i has x, y and z set from its bits 0, 1 and 2.
  model.vertexCount = 8;
  model.vertices = new ModelVertex[8];
  for (int i = 0; i < 8; ++i)
    model.vertices[i].position = {(i & 1) ? size : 0.0f, (i & 2) ? size : 0.0f,
                                  (i & 4) ? size : 0.0f};

  // Each face as a loop of four corners; the winding is fixed up below from
  // the geometry, so the loops need not be listed in a particular direction.
  struct Face {
    int corners[4];
    int group;
  };
  const Face faces[6] = {
      {{0, 4, 6, 2}, 0}, {{1, 3, 7, 5}, 0},  // x = 0, x = size
      {{0, 2, 3, 1}, 0}, {{4, 5, 7, 6}, 0},  // z = 0, z = size
      {{0, 1, 5, 4}, 1}, {{2, 6, 7, 3}, 1},  // bottom, top
  };
  const float quadS[4] = {0, 1, 1, 0};
  const float quadT[4] = {0, 0, 1, 1};
  model.triangleCount = 12;
  model.triangles = new ModelTriangle[12];
  model.groupCount = 2;
  model.groups = new ModelGroup[2];
  model.groups[0].triangleIndices = new int[8];
  model.groups[1].triangleIndices = new int[4];
  int next = 0;
  for (const Face& f : faces) {
    const Vec3& a = model.vertices[f.corners[0]].position;
    const Vec3& b = model.vertices[f.corners[1]].position;
    const Vec3& c = model.vertices[f.corners[2]].position;
    Vec3 normal = cross(sub(b, a), sub(c, a));
    // Counter-clockwise seen from outside: the winding normal points away
    // from the box centre.
    Vec3 centre{size / 2, size / 2, size / 2};
    bool flip = dot(normal, sub(a, centre)) < 0;
    float scale = (flip ? -1.0f : 1.0f) / std::sqrt(dot(normal, normal));
    Vec3 outward{normal.x * scale, normal.y * scale, normal.z * scale};
    const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto& half : halves) {
      ModelTriangle& t = model.triangles[next];
      for (int k = 0; k < 3; ++k) {
        int q = half[flip ? 2 - k : k];
        t.vertexIndices[k] = f.corners[q];
        t.texS[k] = quadS[q];
        t.texT[k] = quadT[q];
        t.normals[k] = outward;
      }
      ModelGroup& g = model.groups[f.group];
      g.triangleIndices[g.triangleCount++] = next;
      ++next;
    }
  }
}
