/*
 * Walks two worlds and their scenes side by side and reports the first mismatch as one line of
 * text. A Comparer runs its particle, spring, triangle and cell head passes in that order, all
 * writing to one shared stream. That stream is also the stop flag: once it holds text, later
 * comparisons do nothing, so the first difference found is the one returned. Each pass compares
 * the two counts before any entry, so its loop over the first world's count runs only when both
 * counts match.
 */
#include "tests/world/reference/world_compare.h"

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "world/spatial_grid.h"

namespace {

class Comparer {
 public:
  Comparer(const World& a, const Scene& sa, const World& b, const Scene& sb)
      : a_(a), sa_(sa), b_(b), sb_(sb) {}

  // Compares raw bytes, so T must have no padding, and a pointer has to be turned into a position
  // first because the two worlds have separate pools. An array such as cell is taken by reference,
  // so T becomes the array type and all its elements are compared.
  template <class T>
  void same(const char* what, int at, const T& x, const T& y) {
    if (!out_.str().empty()) return;
    if (std::memcmp(&x, &y, sizeof(T)) != 0) out_ << what << " of " << at << " differs";
  }
  // Bytes are compared instead of using ==, so a NaN matches the same NaN and 0.0 differs from
  // -0.0. Nine significant digits are enough to tell apart two different finite floats in the
  // report.
  void sameFloat(const char* what, int at, float x, float y) {
    if (!out_.str().empty()) return;
    if (std::memcmp(&x, &y, sizeof x) != 0)
      out_ << what << " of " << at << " differs: " << std::setprecision(9) << x << " against " << y;
  }
  void sameVec(const char* what, int at, const Vec3& x, const Vec3& y) {
    sameFloat(what, at, x.x, y.x);
    sameFloat(what, at, x.y, y.y);
    sameFloat(what, at, x.z, y.z);
  }

  // Pointer subtraction gives the slot number, which is valid only if p points into w's own pool.
  // Null becomes -1, which no slot can have.
  long particle(const World& w, const Particle* p) const {
    return p == nullptr ? -1 : p - w.particles;
  }
  long spring(const World& w, const Spring* s) const { return s == nullptr ? -1 : s - w.springs; }
  long triangle(const Scene& sc, const SkinTriangle* t) const {
    return t == nullptr ? -1 : t - sc.triangles;
  }
  // Searches the registry because hooks do not lie in a pool. The -2 keeps a body that is set but
  // not registered apart from -1, no body at all.
  long body(const World& w, const BodyHooks* h) const {
    if (h == nullptr) return -1;
    for (int k = 0; k < w.bodyCount; ++k)
      if (w.bodies[k] == h) return k;
    return -2;
  }

  void particles() {
    same("particle count", 0, a_.particleCount, b_.particleCount);
    for (int i = 0; i < a_.particleCount && out_.str().empty(); ++i) {
      const Particle& p = a_.particles[i];
      const Particle& q = b_.particles[i];
      sameVec("position", i, p.position, q.position);
      sameVec("velocity", i, p.velocity, q.velocity);
      sameVec("impulse", i, p.impulse, q.impulse);
      sameFloat("mass", i, p.mass, q.mass);
      sameFloat("velocityWeight", i, p.velocityWeight, q.velocityWeight);
      sameFloat("impulseWeight", i, p.impulseWeight, q.impulseWeight);
      sameFloat("frictionFactor", i, p.frictionFactor, q.frictionFactor);
      sameFloat("bounceFactor", i, p.bounceFactor, q.bounceFactor);
      same("active", i, p.active, q.active);
      same("visible", i, p.visible, q.visible);
      same("color", i, p.color, q.color);
      sameFloat("size", i, p.size, q.size);
      same("fixed", i, p.fixed, q.fixed);
      same("cell", i, p.cell, q.cell);
      same("spawnCheck", i, p.spawnCheck, q.spawnCheck);
      sameVec("spawnPosition", i, p.spawnPosition, q.spawnPosition);
      same("springsAsFirstCount", i, p.springsAsFirstCount, q.springsAsFirstCount);
      same("springsAsSecondCount", i, p.springsAsSecondCount, q.springsAsSecondCount);
      same("springCount", i, p.springCount, q.springCount);
      // Only entries below the count are in use. The capacity limit keeps a damaged count from
      // reading past the array, and if the counts differ, that has already been recorded and these
      // calls add nothing.
      for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k)
        same("springsAsFirst entry", i, spring(a_, p.springsAsFirst[k]),
             spring(b_, q.springsAsFirst[k]));
      for (int k = 0; k < p.springsAsSecondCount && k < kSpringListCapacity; ++k)
        same("springsAsSecond entry", i, spring(a_, p.springsAsSecond[k]),
             spring(b_, q.springsAsSecond[k]));
      // Already a pool index, so it needs no translation. Equal links here plus equal heads in the
      // last pass mean the lists have the same order.
      same("nextInCell", i, p.nextInCell, q.nextInCell);
      same("minSprings", i, p.minSprings, q.minSprings);
      same("collapsed", i, p.collapsed, q.collapsed);
      same("index", i, p.index, q.index);
      same("body", i, body(a_, p.body), body(b_, q.body));
    }
  }

  void springs() {
    same("spring count", 0, a_.springCount, b_.springCount);
    for (int k = 0; k < a_.springCount && out_.str().empty(); ++k) {
      const Spring& s = a_.springs[k];
      const Spring& t = b_.springs[k];
      same("first", k, particle(a_, s.first), particle(b_, t.first));
      same("second", k, particle(a_, s.second), particle(b_, t.second));
      same("triangleCount", k, s.triangleCount, t.triangleCount);
      for (int j = 0; j < s.triangleCount && j < kTrianglesPerSpring; ++j)
        same("triangles entry", k, triangle(sa_, s.triangles[j]), triangle(sb_, t.triangles[j]));
      sameFloat("restLength", k, s.restLength, t.restLength);
      sameFloat("minLength", k, s.minLength, t.minLength);
      sameFloat("breakLength", k, s.breakLength, t.breakLength);
      sameFloat("stiffness", k, s.stiffness, t.stiffness);
      sameFloat("impulseStiffness", k, s.impulseStiffness, t.impulseStiffness);
      same("spring active", k, s.active, t.active);
      same("spring visible", k, s.visible, t.visible);
      same("spring color", k, s.color, t.color);
      same("spring index", k, s.index, t.index);
    }
  }

  void triangles() {
    same("triangle count", 0, sa_.triangleCount, sb_.triangleCount);
    for (int k = 0; k < sa_.triangleCount && out_.str().empty(); ++k) {
      const SkinTriangle& s = sa_.triangles[k];
      const SkinTriangle& t = sb_.triangles[k];
      same("triangle visible", k, s.visible, t.visible);
      // An edge without a spring is null and compares as -1, so a missing edge on one side only is
      // a difference.
      for (int e = 0; e < 3; ++e) same("edge", k, spring(a_, s.edges[e]), spring(b_, t.edges[e]));
    }
  }

  // Looks up the head of each cell that a particle is filed in. Only a's cell is read, because the
  // particle pass has already shown that b's is the same. Cells outside the grid are skipped since
  // the stepper indexes its heads without a range check.
  void heads(const reference::Stepper& ref) {
    for (int i = 0; i < a_.particleCount && out_.str().empty(); ++i) {
      const int* c = a_.particles[i].cell;
      if (!cellInGrid(c)) continue;
      const std::int64_t at = cellIndex(c[0], c[1], c[2]);
      same("cell head of the cell of", i, a_.grid.head(at), ref.head(at));
    }
  }

  std::string result() const { return out_.str(); }

 private:
  const World& a_;
  const Scene& sa_;
  const World& b_;
  const Scene& sb_;
  std::ostringstream out_;
};

}  // namespace

std::string firstDifference(const World& a, const Scene& sa, const World& b, const Scene& sb,
                            const reference::Stepper& bHeads) {
  Comparer c(a, sa, b, sb);
  // Particles must come before the heads, which rely on the cell fields being equal.
  c.particles();
  c.springs();
  c.triangles();
  c.heads(bHeads);
  return c.result();
}
