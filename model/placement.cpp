#include "model/placement.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/body.h"
#include "world/spring_lookup.h"

namespace {

constexpr Color3 kParticleColor{1.0f, 0.0f, 0.0f};
constexpr Color3 kSpringColor{0.1f, 0.1f, 0.1f};
constexpr float kMaxEdge = 10.0f;
// Halving a finite edge that fits the pools never needs this many levels; an
// infinite or absurdly long edge would otherwise recurse without end.
constexpr int kMaxCutDepth = 200;
constexpr const char* kLogPath = "data/placementTest.txt";

float edgeLength(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Which edge to cut: 0 for c0-c1, 1 for c1-c2, 2 for c2-c0, -1 for none. The
// comparisons are strict, so an edge of exactly 10 stays and equal longest
// edges fall through to c2-c0.
int chooseCut(float d01, float d12, float d20) {
  if (d01 > kMaxEdge && d01 > d12 && d01 > d20) return 0;
  if (d12 > kMaxEdge && d12 > d01 && d12 > d20) return 1;
  if (d20 > kMaxEdge) return 2;
  return -1;
}

Vec3 midpoint(const Vec3& a, const Vec3& b) {
  return Vec3{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f};
}

// The corner triples of a cut: (o, a, m) first, then (o, b, m).
struct Cut {
  int a, b, o;
};
constexpr Cut kCuts[3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};

Particle* createPlacedParticle(World& world, const Vec3& at, Body* body) {
  Particle* p = world.createParticle(at.x, at.y, at.z, 0, kParticleColor, 20.0f, 1, 1);
  if (!p) return nullptr;
  if (body) body->addParticle(p);
  p->fixed = 1;
  return p;
}

void placeTriangleAt(World& world, Scene& scene, Particle* const c[3], const float s[3],
                     const float t[3], Body* body, int depth) {
  if (depth > kMaxCutDepth) return;
  const float d01 = distance(*c[0], *c[1]);
  const float d12 = distance(*c[1], *c[2]);
  const float d20 = distance(*c[2], *c[0]);
  const int cut = chooseCut(d01, d12, d20);
  if (cut >= 0) {
    const Cut& k = kCuts[cut];
    const Vec3 m = midpoint(c[k.a]->position, c[k.b]->position);
    const float sm = (s[k.a] + s[k.b]) * 0.5f;
    const float tm = (t[k.a] + t[k.b]) * 0.5f;
    Particle* cutParticle = world.findParticleAt(m.x, m.y, m.z);
    if (!cutParticle) cutParticle = createPlacedParticle(world, m, body);
    if (!cutParticle) return;
    Particle* const first[3] = {c[k.o], c[k.a], cutParticle};
    const float s1[3] = {s[k.o], s[k.a], sm};
    const float t1[3] = {t[k.o], t[k.a], tm};
    placeTriangleAt(world, scene, first, s1, t1, body, depth + 1);
    Particle* const second[3] = {c[k.o], c[k.b], cutParticle};
    const float s2[3] = {s[k.o], s[k.b], sm};
    const float t2[3] = {t[k.o], t[k.b], tm};
    placeTriangleAt(world, scene, second, s2, t2, body, depth + 1);
    return;
  }
  for (int e = 0; e < 3; ++e) {
    Particle* p = c[e];
    Particle* q = c[(e + 1) % 3];
    if (world.findSpring(p, q)) continue;
    const float length = distance(*p, *q);
    Spring* spring = world.createSpring(p, q, length, 0.6f * length, 1.55f * length, 1.0f, 1.0f, 0,
                                        kSpringColor);
    if (spring && body) body->addSpring(spring);
  }
  for (int e = 0; e < 3; ++e) c[e]->visible = 0;
  scene.addTriangle(c, s, t);
}

// Exact-position key for the cut-point lookup. -0 and +0 compare equal, so
// they share a key; NaN never equals anything and gets none.
struct PositionKey {
  std::uint32_t bits[3];
  bool operator==(const PositionKey& o) const {
    return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
  }
};
struct PositionHash {
  std::size_t operator()(const PositionKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
    return static_cast<std::size_t>(h);
  }
};
bool keyOf(const Vec3& v, PositionKey& key) {
  const float c[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(c[i])) return false;
    const float f = c[i] == 0.0f ? 0.0f : c[i];
    std::memcpy(&key.bits[i], &f, 4);
  }
  return true;
}

// Runs the subdivision without creating anything: the particles, springs,
// skin triangles and list entries a placement would add, with the same
// lookups the real run makes answered from the world plus what the plan
// itself would have made. Particles are named by the pool index they would
// get; springs by pool index too.
class PlacementPlan {
 public:
  // poolScale 1 checks the real limits. A larger one only counts: the pools
  // are taken poolScale times as large, so the walk of a hopeless model still
  // ends soon, and the per-particle and per-spring lists are not checked.
  PlacementPlan(const World& world, const Scene& scene, int poolScale = 1)
      : world_(world),
        scene_(scene),
        baseParticles_(world.particleCount),
        baseSprings_(world.springCount),
        poolScale_(poolScale) {
    for (int i = 0; i < baseParticles_; ++i) remember(world.particles[i].position, i);
  }

  int particlesAdded() const { return static_cast<int>(newPositions_.size()); }
  int springsAdded() const { return static_cast<int>(newSprings_.size()); }
  int trianglesAdded() const { return triangles_; }
  int poolScale() const { return poolScale_; }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  void fail(const std::string& why) {
    if (reason_.empty()) reason_ = why;
  }

  int addParticle(const Vec3& at) {
    const int id = baseParticles_ + static_cast<int>(newPositions_.size());
    if (id >= kMaxParticles * poolScale_) {
      fail("the particle pool of " + std::to_string(kMaxParticles) + " would overflow");
      return -1;
    }
    newPositions_.push_back(at);
    firstListAdded_.push_back(0);
    secondListAdded_.push_back(0);
    remember(at, id);
    return id;
  }

  void triangle(const int c[3], int depth) {
    if (!ok()) return;
    if (depth > kMaxCutDepth) {
      fail("an edge is too long to cut down");
      return;
    }
    const Vec3& p0 = position(c[0]);
    const Vec3& p1 = position(c[1]);
    const Vec3& p2 = position(c[2]);
    const int cut = chooseCut(edgeLength(p0, p1), edgeLength(p1, p2), edgeLength(p2, p0));
    if (cut >= 0) {
      const Cut& k = kCuts[cut];
      const Vec3 m = midpoint(position(c[k.a]), position(c[k.b]));
      int cutId = find(m);
      if (cutId < 0) cutId = addParticle(m);
      if (cutId < 0) return;
      const int first[3] = {c[k.o], c[k.a], cutId};
      triangle(first, depth + 1);
      const int second[3] = {c[k.o], c[k.b], cutId};
      triangle(second, depth + 1);
      return;
    }
    for (int e = 0; e < 3; ++e) {
      if (springBetween(c[e], c[(e + 1) % 3]) < 0) addSpring(c[e], c[(e + 1) % 3]);
      if (!ok()) return;
    }
    if (scene_.triangleCount + ++triangles_ > kMaxSkinTriangles * poolScale_) {
      fail("the skin triangle pool of " + std::to_string(kMaxSkinTriangles) + " would overflow");
      return;
    }
    if (poolScale_ > 1) return;
    for (int e = 0; e < 3; ++e) {
      const int s = springBetween(c[e], c[(e + 1) % 3]);
      const int held = s < baseSprings_ ? world_.springs[s].triangleCount : 0;
      if (held + ++triangleRefs_[s] > kTrianglesPerSpring) {
        fail("a spring would edge more than " + std::to_string(kTrianglesPerSpring) +
             " skin triangles");
        return;
      }
    }
  }

 private:
  const Vec3& position(int id) const {
    return id < baseParticles_ ? world_.particles[id].position : newPositions_[id - baseParticles_];
  }
  void remember(const Vec3& at, int id) {
    PositionKey key;
    if (keyOf(at, key)) positions_.emplace(key, id);  // keeps the lowest index
  }
  int find(const Vec3& at) const {
    PositionKey key;
    if (!keyOf(at, key)) return -1;
    auto it = positions_.find(key);
    return it == positions_.end() ? -1 : it->second;
  }
  static std::uint64_t pairKey(int lo, int hi) {
    return (std::uint64_t(std::uint32_t(lo)) << 32) | std::uint32_t(hi);
  }
  // The spring findSpring would return: a listed one of the world comes
  // before any the plan adds, as the plan's go to the end of the lists.
  int springBetween(int a, int b) const {
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    if (hi < baseParticles_) {
      if (Spring* s = ::springBetween(&world_.particles[lo], &world_.particles[hi]))
        return s->index;
    }
    auto it = newSprings_.find(pairKey(lo, hi));
    return it == newSprings_.end() ? -1 : it->second;
  }
  int& listAdded(int id, bool firstList) {
    if (id >= baseParticles_)
      return (firstList ? firstListAdded_ : secondListAdded_)[id - baseParticles_];
    return (firstList ? existingFirstAdded_ : existingSecondAdded_)[id];
  }
  int listHeld(int id, bool firstList) const {
    if (id >= baseParticles_) return 0;
    const Particle& p = world_.particles[id];
    return firstList ? p.springsAsFirstCount : p.springsAsSecondCount;
  }
  void addSpring(int a, int b) {
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const int id = baseSprings_ + static_cast<int>(newSprings_.size());
    if (id >= kMaxSprings * poolScale_) {
      fail("the spring pool of " + std::to_string(kMaxSprings) + " would overflow");
      return;
    }
    newSprings_.emplace(pairKey(lo, hi), id);
    if (poolScale_ > 1) return;
    if (listHeld(lo, true) + ++listAdded(lo, true) > kSpringListCapacity ||
        listHeld(hi, false) + ++listAdded(hi, false) > kSpringListCapacity)
      fail("a particle would hold more than " + std::to_string(kSpringListCapacity) +
           " springs in one list");
  }

  const World& world_;
  const Scene& scene_;
  int baseParticles_;
  int baseSprings_;
  int poolScale_;
  std::vector<Vec3> newPositions_;
  std::vector<int> firstListAdded_;
  std::vector<int> secondListAdded_;
  std::unordered_map<int, int> existingFirstAdded_;
  std::unordered_map<int, int> existingSecondAdded_;
  std::unordered_map<PositionKey, int, PositionHash> positions_;
  std::unordered_map<std::uint64_t, int> newSprings_;
  std::unordered_map<int, int> triangleRefs_;
  int triangles_ = 0;
  std::string reason_;
};

// Walks the model through the plan: the refusal reason, or empty when the
// placement fits every store.
std::string walkPlan(PlacementPlan& plan, const World& world, const Scene& scene,
                     const Model& model, float x, float y, float z) {
  if (scene.groupCount + model.groupCount > kMaxTextureGroups * plan.poolScale())
    plan.fail("the " + std::to_string(kMaxTextureGroups) + " texture groups would overflow");
  const int base = world.particleCount;
  for (int i = 0; i < model.vertexCount && plan.ok(); ++i) {
    const Vec3& v = model.vertices[i].position;
    plan.addParticle(Vec3{x + v.x, y + v.y, z + v.z});
  }
  for (int g = 0; g < model.groupCount && plan.ok(); ++g) {
    const ModelGroup& group = model.groups[g];
    for (int k = 0; k < group.triangleCount && plan.ok(); ++k) {
      const int ti = group.triangleIndices[k];
      if (ti < 0 || ti >= model.triangleCount) {
        plan.fail("a group lists a triangle the model does not have");
        break;
      }
      const ModelTriangle& tri = model.triangles[ti];
      int corners[3];
      for (int e = 0; e < 3; ++e) {
        const int vi = tri.vertexIndices[e];
        if (vi < 0 || vi >= model.vertexCount) plan.fail("a triangle names a missing vertex");
        corners[e] = base + vi;
      }
      plan.triangle(corners, 0);
    }
  }
  return plan.reason();
}

std::string planPlacement(const World& world, const Scene& scene, const Model& model, float x,
                          float y, float z) {
  PlacementPlan plan(world, scene);
  return walkPlan(plan, world, scene, model, x, y, z);
}

// Same open/close pattern as a placement, so the line survives whatever the
// log stream was attached to before.
void logRefusal(LogStream& log, const std::string& reason) {
  log.open(kLogPath);
  log << "started placing";
  log.close();
  log.open(kLogPath);
  log << ("placement refused: " + reason + "\n").c_str();
  log.close();
}

std::uint32_t groupTexture(const Model& model, const ModelGroup& group) {
  // No material (-1 in the file) or one the model lacks: untextured.
  if (group.materialIndex < 0 || group.materialIndex >= model.materialCount) return 0;
  return model.materials[group.materialIndex].textureId;
}

void placePlanned(World& world, Scene& scene, LogStream& log, const Model& model, float x, float y,
                  float z, Body* body) {
  log.open(kLogPath);
  log << "started placing";
  const int base = world.particleCount;
  for (int i = 0; i < model.vertexCount; ++i) {
    const Vec3& v = model.vertices[i].position;
    createPlacedParticle(world, Vec3{x + v.x, y + v.y, z + v.z}, body);
  }
  log.close();
  log.open(kLogPath);
  for (int g = 0; g < model.groupCount; ++g) {
    const ModelGroup& group = model.groups[g];
    if (!scene.beginTextureGroup(static_cast<int>(groupTexture(model, group)))) break;
    TextureGroup& tg = scene.groups[scene.groupCount - 1];
    tg.firstTriangle = scene.triangleCount;
    for (int k = 0; k < group.triangleCount; ++k) {
      const ModelTriangle& tri = model.triangles[group.triangleIndices[k]];
      Particle* const corners[3] = {&world.particles[base + tri.vertexIndices[0]],
                                    &world.particles[base + tri.vertexIndices[1]],
                                    &world.particles[base + tri.vertexIndices[2]]};
      placeTriangleAt(world, scene, corners, tri.texS, tri.texT, body, 0);
    }
    tg.endTriangle = scene.triangleCount;
  }
  log << model.vertexCount << "finished placing";
  log.close();
}

}  // namespace

float distance(const Particle& a, const Particle& b) {
  return edgeLength(a.position, b.position);
}

void placeTriangle(World& world, Scene& scene, Particle* c0, Particle* c1, Particle* c2,
                   const float s[3], const float t[3], Body* body) {
  Particle* const c[3] = {c0, c1, c2};
  placeTriangleAt(world, scene, c, s, t, body, 0);
}

std::string placementRefusal(const World& world, const Scene& scene, const Model& model, float x,
                             float y, float z) {
  return planPlacement(world, scene, model, x, y, z);
}

PlacementCounts placementCounts(const World& world, const Scene& scene, const Model& model, float x,
                                float y, float z) {
  PlacementPlan plan(world, scene, PlacementCounts::kPoolScale);
  PlacementCounts counts;
  // Only a count past the enlarged pools or a broken model stops the walk early.
  counts.complete = walkPlan(plan, world, scene, model, x, y, z).empty();
  counts.particles = plan.particlesAdded();
  counts.springs = plan.springsAdded();
  counts.skinTriangles = plan.trianglesAdded();
  counts.textureGroups = model.groupCount;
  return counts;
}

void placeModel(World& world, Scene& scene, LogStream& log, const Model& model, float x, float y,
                float z, Body* body) {
  const std::string refusal = planPlacement(world, scene, model, x, y, z);
  if (!refusal.empty()) {
    logRefusal(log, refusal);
    return;
  }
  placePlanned(world, scene, log, model, x, y, z, body);
}

Body* placeModelInNewBody(World& world, Scene& scene, LogStream& log, const Model& model, float x,
                          float y, float z) {
  std::string refusal = world.bodyCount >= kMaxBodies
                            ? "the body registry of " + std::to_string(kMaxBodies) + " is full"
                            : planPlacement(world, scene, model, x, y, z);
  if (!refusal.empty()) {
    logRefusal(log, refusal);
    return nullptr;
  }
  Body* body = new Body;
  world.registerBody(body);
  placePlanned(world, scene, log, model, x, y, z, body);
  return body;
}
