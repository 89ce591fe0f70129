#include "model/placement.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bodies/body.h"
#include "model/position_index.h"
#include "world/pair_flag_cache.h"
#include "world/refusal.h"
#include "world/spring_lookup.h"

namespace {

// What everything placement makes is given.
constexpr Color3 kParticleColor{1.0f, 0.0f, 0.0f};
constexpr std::uint8_t kParticleVisible = 0;     // the skin is drawn, not its particles
constexpr float kParticleSize = 20.0f;           // drawn only with hidden particles shown
constexpr int kParticleMinSprings = 1;           // a particle left on one spring lets go of it
constexpr std::uint8_t kParticleSpawnCheck = 1;  // neighbours made together do not collide
constexpr Color3 kSpringColor{0.1f, 0.1f, 0.1f};
constexpr std::uint8_t kSpringVisible = 0;   // under the skin until a triangle tears away
constexpr float kMinLengthFactor = 0.6f;     // of the length at creation; stored, never read
constexpr float kBreakLengthFactor = 1.55f;  // the skin tears past 55 % stretch
constexpr float kSpringStiffness = 1.0f;     // creation multiplies both by 6
constexpr float kSpringImpulseStiffness = 1.0f;
// Edges longer than this are cut at their midpoints.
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

// The subdivision, written once for the dry run and the real placement. A
// sink names corners its own way (Sink::Corner) and supplies:
//   proceed(depth)   false ends this branch (too deep, or already failed);
//   position(c)      where corner c is;
//   cutPoint(m, c)   the corner at exactly m, found or made; false if none;
//   leaf(c, s, t)    an uncut triangle: its springs and its skin triangle.
template <typename Sink>
void walkTriangle(Sink& sink, const typename Sink::Corner c[3], const float s[3], const float t[3],
                  int depth) {
  if (!sink.proceed(depth)) return;
  const Vec3& p0 = sink.position(c[0]);
  const Vec3& p1 = sink.position(c[1]);
  const Vec3& p2 = sink.position(c[2]);
  const int cut = chooseCut(edgeLength(p0, p1), edgeLength(p1, p2), edgeLength(p2, p0));
  if (cut < 0) {
    sink.leaf(c, s, t);
    return;
  }
  const Cut& k = kCuts[cut];
  const Vec3 m = midpoint(sink.position(c[k.a]), sink.position(c[k.b]));
  const float sm = (s[k.a] + s[k.b]) * 0.5f;
  const float tm = (t[k.a] + t[k.b]) * 0.5f;
  typename Sink::Corner cutCorner;
  if (!sink.cutPoint(m, cutCorner)) return;
  const typename Sink::Corner first[3] = {c[k.o], c[k.a], cutCorner};
  const float s1[3] = {s[k.o], s[k.a], sm};
  const float t1[3] = {t[k.o], t[k.a], tm};
  walkTriangle(sink, first, s1, t1, depth + 1);
  const typename Sink::Corner second[3] = {c[k.o], c[k.b], cutCorner};
  const float s2[3] = {s[k.o], s[k.b], sm};
  const float t2[3] = {t[k.o], t[k.b], tm};
  walkTriangle(sink, second, s2, t2, depth + 1);
}

std::uint32_t groupTexture(const Model& model, const ModelGroup& group) {
  // No material (-1 in the file) or one the model lacks: untextured.
  if (group.materialIndex < 0 || group.materialIndex >= model.materialCount) return 0;
  return model.materials[group.materialIndex].textureId;
}

// One particle per vertex, in model order, at the offset.
template <typename Sink>
void walkVertices(Sink& sink, const Model& model, float x, float y, float z) {
  for (int i = 0; i < model.vertexCount && sink.ok(); ++i) {
    const Vec3& v = model.vertices[i].position;
    sink.vertex(Vec3{x + v.x, y + v.y, z + v.z});
  }
}

// Every group's triangles, in model order, over the vertex particles made
// from base on. A group or triangle index out of range fails the sink.
template <typename Sink>
void walkGroups(Sink& sink, const Model& model, int base) {
  for (int g = 0; g < model.groupCount && sink.ok(); ++g) {
    const ModelGroup& group = model.groups[g];
    if (!sink.beginGroup(groupTexture(model, group))) break;
    for (int k = 0; k < group.triangleCount && sink.ok(); ++k) {
      const int ti = group.triangleIndices[k];
      if (ti < 0 || ti >= model.triangleCount) {
        sink.fail("a group lists a triangle the model does not have");
        return;
      }
      const ModelTriangle& tri = model.triangles[ti];
      typename Sink::Corner corners[3];
      for (int e = 0; e < 3; ++e) {
        const int vi = tri.vertexIndices[e];
        if (vi < 0 || vi >= model.vertexCount) {
          sink.fail("a triangle names a missing vertex");
          return;
        }
        corners[e] = sink.corner(base + vi);
      }
      walkTriangle(sink, corners, tri.texS, tri.texT, 0);
    }
    sink.endGroup();
  }
}

// The real placement: creates what the walk asks for in the world and scene.
class Builder {
 public:
  using Corner = Particle*;

  // Cut points are looked up among the particles in use, all of which keep
  // their positions while the placement runs.
  Builder(World& world, Scene& scene, Body* body) : world_(world), scene_(scene), body_(body) {
    for (int i = 0; i < world.particleCount; ++i) positions_.add(world.particles[i].position, i);
  }

  bool ok() const { return true; }
  void fail(const char*) {}
  bool proceed(int depth) const { return depth <= kMaxCutDepth; }
  const Vec3& position(Corner c) const { return c->position; }
  Corner corner(int index) { return &world_.particles[index]; }

  void vertex(const Vec3& at) { createParticle(at); }

  bool cutPoint(const Vec3& m, Corner& c) {
    const int found = positions_.find(m);
    c = found >= 0 ? &world_.particles[found] : createParticle(m);
    return c != nullptr;
  }

  void leaf(const Corner c[3], const float s[3], const float t[3]) {
    for (int e = 0; e < 3; ++e) {
      Particle* p = c[e];
      Particle* q = c[(e + 1) % 3];
      if (world_.findSpring(p, q)) continue;
      const float length = distance(*p, *q);
      Spring* spring = world_.createSpring(p, q, length, kMinLengthFactor * length,
                                           kBreakLengthFactor * length, kSpringStiffness,
                                           kSpringImpulseStiffness, kSpringVisible, kSpringColor);
      if (spring && body_) body_->addSpring(spring);
    }
    for (int e = 0; e < 3; ++e) c[e]->visible = 0;
    scene_.addTriangle(c, s, t);
  }

  bool beginGroup(std::uint32_t texture) {
    if (!scene_.beginTextureGroup(static_cast<int>(texture))) return false;
    scene_.groups[scene_.groupCount - 1].firstTriangle = scene_.triangleCount;
    return true;
  }
  void endGroup() { scene_.groups[scene_.groupCount - 1].endTriangle = scene_.triangleCount; }

 private:
  Particle* createParticle(const Vec3& at) {
    Particle* p = world_.createParticle(at.x, at.y, at.z, kParticleVisible, kParticleColor,
                                        kParticleSize, kParticleMinSprings, kParticleSpawnCheck);
    if (!p) return nullptr;
    if (body_) body_->addParticle(p);
    p->fixed = 1;
    positions_.add(p->position, p->index);
    return p;
  }

  World& world_;
  Scene& scene_;
  Body* body_;
  PositionIndex positions_;
};

// The dry run: counts the particles, springs, skin triangles and list entries
// the walk would add, answering its lookups from the world plus what the
// count itself would have made, and names the first store that would
// overflow. Corners are the pool index a particle has or would get; springs
// are named by pool index too.
class Counter {
 public:
  using Corner = int;

  // poolScale 1 checks the real limits. A larger one only counts: the pools
  // are taken poolScale times as large, so the walk of a hopeless model still
  // ends soon, and the per-particle and per-spring lists are not checked.
  Counter(const World& world, const Scene& scene, const Model& model, int poolScale = 1)
      : world_(world),
        scene_(scene),
        baseParticles_(world.particleCount),
        baseSprings_(world.springCount),
        poolScale_(poolScale) {
    if (scene.groupCount + model.groupCount > kMaxTextureGroups * poolScale_)
      fail("the " + std::to_string(kMaxTextureGroups) + " texture groups would overflow");
    for (int i = 0; i < baseParticles_; ++i) remember(world.particles[i].position, i);
  }

  int particlesAdded() const { return static_cast<int>(newPositions_.size()); }
  int springsAdded() const { return static_cast<int>(newSprings_.size()); }
  int trianglesAdded() const { return triangles_; }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  void fail(const std::string& why) {
    if (reason_.empty()) reason_ = why;
  }

  bool proceed(int depth) {
    if (!ok()) return false;
    if (depth > kMaxCutDepth) {
      fail("an edge is too long to cut down");
      return false;
    }
    return true;
  }
  const Vec3& position(Corner id) const {
    return id < baseParticles_ ? world_.particles[id].position : newPositions_[id - baseParticles_];
  }
  Corner corner(int index) const { return index; }

  void vertex(const Vec3& at) { addParticle(at); }

  bool cutPoint(const Vec3& m, Corner& c) {
    c = find(m);
    if (c < 0) c = addParticle(m);
    return c >= 0;
  }

  void leaf(const Corner c[3], const float*, const float*) {
    for (int e = 0; e < 3; ++e) {
      if (springFor(c[e], c[(e + 1) % 3]) < 0) addSpring(c[e], c[(e + 1) % 3]);
      if (!ok()) return;
    }
    if (scene_.triangleCount + ++triangles_ > kMaxSkinTriangles * poolScale_) {
      fail("the skin triangle pool of " + std::to_string(kMaxSkinTriangles) + " would overflow");
      return;
    }
    if (poolScale_ > 1) return;
    for (int e = 0; e < 3; ++e) {
      const int s = springFor(c[e], c[(e + 1) % 3]);
      const int held = s < baseSprings_ ? world_.springs[s].triangleCount : 0;
      if (held + ++triangleRefs_[s] > kTrianglesPerSpring) {
        fail("a spring would edge more than " + std::to_string(kTrianglesPerSpring) +
             " skin triangles");
        return;
      }
    }
  }

  // Groups were counted up front.
  bool beginGroup(std::uint32_t) const { return true; }
  void endGroup() const {}

 private:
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
  void remember(const Vec3& at, int id) { positions_.add(at, id); }
  int find(const Vec3& at) const { return positions_.find(at); }
  static std::uint64_t pairKey(int lo, int hi) {
    return (std::uint64_t(std::uint32_t(lo)) << 32) | std::uint32_t(hi);
  }
  // The spring findSpring would return: a listed one of the world comes
  // before any the count adds, as those go to the end of the lists.
  int springFor(int a, int b) const {
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    if (hi < baseParticles_) {
      if (const Spring* s = springBetween(&world_.particles[lo], &world_.particles[hi]))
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
  PositionIndex positions_;
  std::unordered_map<std::uint64_t, int> newSprings_;
  std::unordered_map<int, int> triangleRefs_;
  int triangles_ = 0;
  std::string reason_;
};

// Walks the model through the counter: the refusal reason, or empty when the
// placement fits every store.
std::string walkCounter(Counter& counter, const World& world, const Model& model, float x, float y,
                        float z) {
  walkVertices(counter, model, x, y, z);
  walkGroups(counter, model, world.particleCount);
  return counter.reason();
}

std::string countPlacement(const World& world, const Scene& scene, const Model& model, float x,
                           float y, float z) {
  Counter counter(world, scene, model);
  return walkCounter(counter, world, model, x, y, z);
}

// A placement that does not fit, told where placements are told: one line in
// the placement log, with the same open/close pattern as a placement, so the
// line survives whatever the log stream was attached to before.
void reportPlacementRefused(LogStream& log, const std::string& reason) {
  log.open(kLogPath);
  log << "started placing";
  log.close();
  log.open(kLogPath);
  log << ("placement refused: " + reason + "\n").c_str();
  log.close();
  tellRefusalListener(("placement refused: " + reason).c_str());
}

void build(World& world, Scene& scene, LogStream& log, const Model& model, float x, float y,
           float z, Body* body) {
  // Placement changes no particle's pair flags but those of the particle it
  // made last (it fixes each one), so creation may read the others' flags
  // from copies.
  const auto pairFlags = std::make_unique<PairFlagCache>(world);
  Builder builder(world, scene, body);
  log.open(kLogPath);
  log << "started placing";
  const int base = world.particleCount;
  walkVertices(builder, model, x, y, z);
  log.close();
  log.open(kLogPath);
  walkGroups(builder, model, base);
  log << model.vertexCount << "finished placing";
  log.close();
}

}  // namespace

float distance(const Particle& a, const Particle& b) {
  return edgeLength(a.position, b.position);
}

void placeTriangle(World& world, Scene& scene, Particle* c0, Particle* c1, Particle* c2,
                   const float s[3], const float t[3], Body* body) {
  Builder builder(world, scene, body);
  Particle* const c[3] = {c0, c1, c2};
  walkTriangle(builder, c, s, t, 0);
}

std::string placementRefusal(const World& world, const Scene& scene, const Model& model, float x,
                             float y, float z) {
  return countPlacement(world, scene, model, x, y, z);
}

PlacementCounts placementCounts(const World& world, const Scene& scene, const Model& model, float x,
                                float y, float z) {
  Counter counter(world, scene, model, PlacementCounts::kPoolScale);
  PlacementCounts counts;
  // Only a count past the enlarged pools or a broken model stops the walk early.
  counts.complete = walkCounter(counter, world, model, x, y, z).empty();
  counts.particles = counter.particlesAdded();
  counts.springs = counter.springsAdded();
  counts.skinTriangles = counter.trianglesAdded();
  counts.textureGroups = model.groupCount;
  return counts;
}

void placeModel(World& world, Scene& scene, LogStream& log, const Model& model, float x, float y,
                float z, Body* body) {
  const std::string refusal = countPlacement(world, scene, model, x, y, z);
  if (!refusal.empty()) {
    reportPlacementRefused(log, refusal);
    return;
  }
  build(world, scene, log, model, x, y, z, body);
}

Body* placeModelInNewBody(World& world, Scene& scene, LogStream& log, const Model& model, float x,
                          float y, float z) {
  std::string refusal = world.bodyCount >= kMaxBodies
                            ? "the body registry of " + std::to_string(kMaxBodies) + " is full"
                            : countPlacement(world, scene, model, x, y, z);
  if (!refusal.empty()) {
    reportPlacementRefused(log, refusal);
    return nullptr;
  }
  Body* body = new Body;
  world.registerBody(body);
  build(world, scene, log, model, x, y, z, body);
  return body;
}
