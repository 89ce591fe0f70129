/*
 * Places a model by the plainest route, to serve as the yardstick for the fast placement. A
 * particle is made per vertex first; then the triangles of each group go through Placer, which
 * halves long edges recursively until a piece can be kept. Kept pieces get the springs they lack
 * and become skin triangles. The order of creations decides the pool indices, so it is part of the
 * result.
 */
#include "tests/model/placement_reference.h"

#include <cmath>

#include "bodies/body.h"
#include "tests/world/pair_update_reference.h"

namespace {

struct Placer {
  World& world;
  Scene& scene;
  Body* body;

  Particle* make(float x, float y, float z) {
    Particle* p = world.createParticle(x, y, z, 0, Color3{1.0f, 0.0f, 0.0f}, 20.0f, 1, 1);
    if (p == nullptr) return nullptr;
    referenceUpdatePairs(world, p);
    if (body) body->addParticle(p);
    p->fixed = 1;
    return p;
  }

  static float distance(const Particle& a, const Particle& b) {
    const float dx = a.position.x - b.position.x;
    const float dy = a.position.y - b.position.y;
    const float dz = a.position.z - b.position.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }

  // Cuts an edge that is over 10 and strictly longer than the other two; failing that, c2-c0 is
  // cut if it is over 10. So 12/12/8 stays whole although two edges exceed 10, and 12/12/11 is cut
  // at the 11.
  void triangle(Particle* c0, Particle* c1, Particle* c2, const float s[3], const float t[3],
                int depth) {
    // Bounds the recursion when halving does not shorten an edge, as with an infinite coordinate.
    if (depth > 200) return;
    Particle* c[3] = {c0, c1, c2};
    const float d01 = distance(*c0, *c1), d12 = distance(*c1, *c2), d20 = distance(*c2, *c0);
    int a, b, o;
    if (d01 > 10 && d01 > d12 && d01 > d20) {
      a = 0, b = 1, o = 2;
    } else if (d12 > 10 && d12 > d01 && d12 > d20) {
      a = 1, b = 2, o = 0;
    } else if (d20 > 10) {
      a = 2, b = 0, o = 1;
    } else {
      for (int e = 0; e < 3; ++e) {
        Particle* p = c[e];
        Particle* q = c[(e + 1) % 3];
        if (world.findSpring(p, q)) continue;
        const float length = distance(*p, *q);
        Spring* spring = world.createSpring(p, q, length, 0.6f * length, 1.55f * length, 1.0f, 1.0f,
                                            0, Color3{0.1f, 0.1f, 0.1f});
        if (spring && body) body->addSpring(spring);
      }
      for (int e = 0; e < 3; ++e) c[e]->visible = 0;
      scene.addTriangle(c, s, t);
      return;
    }
    const Vec3& pa = c[a]->position;
    const Vec3& pb = c[b]->position;
    const float mx = (pa.x + pb.x) * 0.5f, my = (pa.y + pb.y) * 0.5f, mz = (pa.z + pb.z) * 0.5f;
    const float sm = (s[a] + s[b]) * 0.5f, tm = (t[a] + t[b]) * 0.5f;
    // Another triangle with this edge has the same midpoint and finds the particle made earlier,
    // so the skin stays joined there.
    Particle* m = world.findParticleAt(mx, my, mz);
    if (m == nullptr) m = make(mx, my, mz);
    if (m == nullptr) return;
    const float s1[3] = {s[o], s[a], sm}, t1[3] = {t[o], t[a], tm};
    triangle(c[o], c[a], m, s1, t1, depth + 1);
    const float s2[3] = {s[o], s[b], sm}, t2[3] = {t[o], t[b], tm};
    triangle(c[o], c[b], m, s2, t2, depth + 1);
  }
};

}  // namespace

void referencePlaceModel(World& world, Scene& scene, const Model& model, float x, float y, float z,
                         Body* body) {
  Placer placer{world, scene, body};
  // Vertex i becomes particle base + i, which the triangle loop relies on; this holds while no
  // creation in the first loop fails.
  const int base = world.particleCount;
  for (int i = 0; i < model.vertexCount; ++i) {
    const Vec3& v = model.vertices[i].position;
    placer.make(x + v.x, y + v.y, z + v.z);
  }
  for (int g = 0; g < model.groupCount; ++g) {
    const ModelGroup& group = model.groups[g];
    const int m = group.materialIndex;
    const std::uint32_t texture =
        m >= 0 && m < model.materialCount ? model.materials[m].textureId : 0;
    scene.beginTextureGroup(static_cast<int>(texture));
    scene.groups[scene.groupCount - 1].firstTriangle = scene.triangleCount;
    for (int k = 0; k < group.triangleCount; ++k) {
      const ModelTriangle& tri = model.triangles[group.triangleIndices[k]];
      placer.triangle(&world.particles[base + tri.vertexIndices[0]],
                      &world.particles[base + tri.vertexIndices[1]],
                      &world.particles[base + tri.vertexIndices[2]], tri.texS, tri.texT, 0);
    }
    scene.groups[scene.groupCount - 1].endTriangle = scene.triangleCount;
  }
}
