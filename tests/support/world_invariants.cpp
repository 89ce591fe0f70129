/*
 * Walks a world's pools and lists and describes the first broken rule as text, or returns an empty
 * string when it finds none. Both entry points go through run, which checks the pool counts first,
 * because later loops and array reads are bounded by them, and then the groups chosen in the mask.
 * The checks share one Findings: a failing check writes its message there and returns false, and
 * run stops at once. References are turned into slots by address before they are followed, so a
 * damaged one gives a message instead of a wild read.
 */
#include "tests/support/world_invariants.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "world/scene.h"
#include "world/world.h"

namespace invariants {

namespace {

// Collects the first violation; later ones are dropped, so each check can
// simply report and return.
class Findings {
 public:
  // Returns false on both paths, so a check can return the call itself as its failure. The format
  // attribute counts the hidden this pointer as argument 1, so format is 2 and the variadic values
  // start at 3. A message longer than 255 characters is cut.
  __attribute__((format(printf, 2, 3))) bool report(const char* format, ...) {
    if (!first_.empty()) return false;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    first_ = text;
    return false;
  }
  const std::string& first() const { return first_; }

 private:
  std::string first_;
};

// Pool index of a reference into pool[0 .. count), or -1 when it points
// anywhere else (compared as addresses: a damaged reference may point
// anywhere).
template <typename T>
int slotOf(const T* ref, const T* pool, int count) {
  const auto at = reinterpret_cast<std::uintptr_t>(ref);
  const auto begin = reinterpret_cast<std::uintptr_t>(pool);
  if (ref == nullptr || at < begin) return -1;
  const std::uintptr_t offset = at - begin;
  // A pointer into the middle of an element fails the remainder test and one just past the end
  // fails the range test: with count 10, pool + 10 gives 10 >= 10 and so -1. count must not be
  // negative, since the cast would make it a huge bound; checkPools rules that out first.
  if (offset % sizeof(T) != 0 || offset / sizeof(T) >= static_cast<std::uintptr_t>(count))
    return -1;
  return static_cast<int>(offset / sizeof(T));
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Tests each pool count before the loop that reads that pool. The list counts matter as much,
// because later checks index the lists up to them. A count equal to its limit passes: with a list
// capacity of 200, 200 is accepted and 201 reported.
bool checkPools(const World& w, const Scene* scene, Findings& f) {
  if (w.particleCount < 0 || w.particleCount > kMaxParticles)
    return f.report("particleCount %d is outside 0 .. %d", w.particleCount, kMaxParticles);
  if (w.springCount < 0 || w.springCount > kMaxSprings)
    return f.report("springCount %d is outside 0 .. %d", w.springCount, kMaxSprings);
  if (w.bodyCount < 0 || w.bodyCount > kMaxBodies)
    return f.report("bodyCount %d is outside 0 .. %d", w.bodyCount, kMaxBodies);
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    if (p.index != i) return f.report("particle %d has index %d", i, p.index);
    if (p.springsAsFirstCount < 0 || p.springsAsFirstCount > kSpringListCapacity)
      return f.report("particle %d has springsAsFirstCount %d", i, p.springsAsFirstCount);
    if (p.springsAsSecondCount < 0 || p.springsAsSecondCount > kSpringListCapacity)
      return f.report("particle %d has springsAsSecondCount %d", i, p.springsAsSecondCount);
  }
  for (int j = 0; j < w.springCount; ++j) {
    const Spring& s = w.springs[j];
    if (s.index != j) return f.report("spring %d has index %d", j, s.index);
    if (s.triangleCount < 0 || s.triangleCount > kTrianglesPerSpring)
      return f.report("spring %d has triangleCount %d", j, s.triangleCount);
  }
  if (scene != nullptr) {
    if (scene->triangleCount < 0 || scene->triangleCount > kMaxSkinTriangles)
      return f.report("triangleCount %d is outside 0 .. %d", scene->triangleCount,
                      kMaxSkinTriangles);
    if (scene->groupCount < 0 || scene->groupCount > kMaxTextureGroups)
      return f.report("groupCount %d is outside 0 .. %d", scene->groupCount, kMaxTextureGroups);
  }
  return true;
}

// Works from both sides. The first pass goes through the particles' lists and tallies each spring
// found; the second requires a tally of one at both ends of each active spring. The first alone
// would miss a spring that nobody lists, the second an inactive spring left in a list.
bool checkSpringLists(const World& w, Findings& f) {
  std::vector<int> asFirst(w.springCount, 0), asSecond(w.springCount, 0);
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    if (p.springCount != p.springsAsFirstCount + p.springsAsSecondCount)
      return f.report("particle %d has springCount %d but lists %d + %d", i, p.springCount,
                      p.springsAsFirstCount, p.springsAsSecondCount);
    for (int list = 0; list < 2; ++list) {
      const bool first = list == 0;
      const char* name = first ? "springsAsFirst" : "springsAsSecond";
      Spring* const* entries = first ? p.springsAsFirst : p.springsAsSecond;
      const int count = first ? p.springsAsFirstCount : p.springsAsSecondCount;
      for (int k = 0; k < count; ++k) {
        const int j = slotOf(entries[k], w.springs, w.springCount);
        if (j < 0) return f.report("particle %d %s[%d] is not a spring in use", i, name, k);
        const Spring& s = w.springs[j];
        if (!s.active) return f.report("particle %d %s[%d] is spring %d, inactive", i, name, k, j);
        if ((first ? s.first : s.second) != &p)
          return f.report("particle %d %s[%d] is spring %d, whose %s end is another particle", i,
                          name, k, j, first ? "first" : "second");
        // The test above ties the entry to this particle, so a tally over one means this list
        // repeats the spring, not that two particles share it.
        if (++(first ? asFirst : asSecond)[j] > 1)
          return f.report("particle %d lists spring %d twice in %s", i, j, name);
        // Comparing the second end is enough, because the pass over springs below requires the
        // first end's slot not to exceed it. With springEndsBelow 2, a spring from 0 to 1 passes
        // and one from 0 to 2 is reported.
        if (first && slotOf(s.second, w.particles, w.particleCount) >= w.pairTable.springEndsBelow)
          return f.report("spring %d listed by particle %d ends at or past springEndsBelow %d", j,
                          i, w.pairTable.springEndsBelow);
      }
    }
  }
  for (int j = 0; j < w.springCount; ++j) {
    const Spring& s = w.springs[j];
    if (!s.active) continue;
    const int a = slotOf(s.first, w.particles, w.particleCount);
    const int b = slotOf(s.second, w.particles, w.particleCount);
    if (a < 0 || b < 0) return f.report("active spring %d has an end that is not in use", j);
    if (a > b) return f.report("active spring %d has first end %d after second end %d", j, a, b);
    if (asFirst[j] != 1 || asSecond[j] != 1)
      return f.report("active spring %d is listed %d times by its first end, %d by its second", j,
                      asFirst[j], asSecond[j]);
  }
  return true;
}

// Gathers the cells to walk, walks each list once, then looks for particles that no walk reached.
// It compares the lists with the stored cell numbers, not with positions.
bool checkGrid(const World& w, Findings& f) {
  std::vector<std::int64_t> cells;
  cells.reserve(w.particleCount + (w.grid.usedOverflowed ? 0 : w.grid.usedCount));
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    // Has to come before cellIndex, as an out-of-range coordinate can flatten to the index of
    // another cell. By the divisions used below, (15, kGridY, z) would come out as (16, 0, z).
    if (!cellInGrid(p.cell))
      return f.report("particle %d is filed under cell (%d, %d, %d), outside the grid", i,
                      p.cell[0], p.cell[1], p.cell[2]);
    cells.push_back(cellIndex(p.cell[0], p.cell[1], p.cell[2]));
  }
  // Cells whose list holds no particle in use must be empty; the used list
  // names every cell filed since the last clear.
  if (!w.grid.usedOverflowed)
    for (int k = 0; k < w.grid.usedCount && k < SpatialGrid::kUsedCapacity; ++k)
      cells.push_back(w.grid.usedCells[k]);
  // Particles that share a cell add it repeatedly. Walking its list a second time would find them
  // already seen there and report false duplicates.
  std::sort(cells.begin(), cells.end());
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());

  // The cell in which a walk met each particle, or -1. This also ends a looping list: each step
  // either marks a new particle or reports, so a walk cannot go round for ever.
  std::vector<std::int64_t> seenIn(w.particleCount, -1);
  for (std::int64_t cell : cells) {
    if (cell < 0 || cell >= kGridCells)
      return f.report("used cell %lld is outside the grid", static_cast<long long>(cell));
    const int cx = static_cast<int>(cell / (std::int64_t{kGridY} * kGridZ));
    const int cy = static_cast<int>(cell / kGridZ % kGridY);
    const int cz = static_cast<int>(cell % kGridZ);
    // The range test in the body runs before the loop step reads nextInCell from slot q, so a bad
    // link is reported and not followed.
    for (std::int32_t q = w.grid.head(cell); q != -1; q = w.particles[q].nextInCell) {
      if (q < 0 || q >= w.particleCount)
        return f.report("cell (%d, %d, %d) lists %d, not a particle in use", cx, cy, cz, q);
      const Particle& p = w.particles[q];
      if (seenIn[q] == cell)
        return f.report("cell (%d, %d, %d) lists particle %d twice", cx, cy, cz, q);
      if (seenIn[q] >= 0) return f.report("particle %d is listed in two cells", q);
      seenIn[q] = cell;
      if (p.cell[0] != cx || p.cell[1] != cy || p.cell[2] != cz)
        return f.report("cell (%d, %d, %d) lists particle %d, filed under (%d, %d, %d)", cx, cy, cz,
                        q, p.cell[0], p.cell[1], p.cell[2]);
    }
  }
  for (int i = 0; i < w.particleCount; ++i)
    if (seenIn[i] < 0)
      return f.report("particle %d is missing from the list of its cell (%d, %d, %d)", i,
                      w.particles[i].cell[0], w.particles[i].cell[1], w.particles[i].cell[2]);
  return true;
}

bool checkCellsMatchPositions(const World& w, Findings& f) {
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    if (!p.active || p.fixed) continue;
    int cell[3];
    w.cellOf(p.position, cell);
    if (cell[0] != p.cell[0] || cell[1] != p.cell[1] || cell[2] != p.cell[2])
      return f.report(
          "particle %d at (%g, %g, %g) belongs in cell (%d, %d, %d), filed under (%d, "
          "%d, %d)",
          i, p.position.x, p.position.y, p.position.z, cell[0], cell[1], cell[2], p.cell[0],
          p.cell[1], p.cell[2]);
  }
  return true;
}

bool checkFinite(const World& w, Findings& f) {
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    if (!finite(p.position)) return f.report("particle %d has a position that is not finite", i);
    if (!finite(p.velocity)) return f.report("particle %d has a velocity that is not finite", i);
    if (!finite(p.impulse)) return f.report("particle %d has an impulse that is not finite", i);
  }
  return true;
}

// Adds up comparison results, giving 0 to 3. A triangle that names one spring for two edges gives
// 2, and checkSkin then expects the spring to list it twice.
int edgesNaming(const SkinTriangle& t, const Spring* s) {
  return (t.edges[0] == s) + (t.edges[1] == s) + (t.edges[2] == s);
}

int timesListed(const Spring& s, const SkinTriangle* t) {
  int n = 0;
  for (int k = 0; k < s.triangleCount; ++k) n += s.triangles[k] == t;
  return n;
}

// Checks the links from both ends. Starting from triangles finds an edge whose spring does not
// list the triangle; starting from springs finds an entry for a triangle that does not name the
// spring, which the first loop cannot reach. Corners are checked on hidden triangles too.
bool checkSkin(const World& w, const Scene& scene, Findings& f) {
  for (int k = 0; k < scene.triangleCount; ++k) {
    const SkinTriangle& t = scene.triangles[k];
    for (int c = 0; c < 3; ++c)
      if (slotOf(t.corners[c], w.particles, w.particleCount) < 0)
        return f.report("triangle %d corner %d is not a particle in use", k, c);
    for (int e = 0; e < 3; ++e) {
      if (t.edges[e] == nullptr) continue;
      const int j = slotOf(t.edges[e], w.springs, w.springCount);
      if (j < 0) return f.report("triangle %d edge %d is not a spring in use", k, e);
      const Spring& s = w.springs[j];
      const int listed = timesListed(s, &t);
      if (!t.visible && listed != 0)
        return f.report("hidden triangle %d is still listed by spring %d", k, j);
      if (t.visible && !s.active)
        return f.report("visible triangle %d has inactive spring %d as an edge", k, j);
      if (t.visible && listed != edgesNaming(t, &s))
        return f.report("visible triangle %d has spring %d as %d edges but is listed %d times", k,
                        j, edgesNaming(t, &s), listed);
    }
  }
  for (int j = 0; j < w.springCount; ++j) {
    const Spring& s = w.springs[j];
    for (int k = 0; k < s.triangleCount; ++k) {
      const int t = slotOf(s.triangles[k], scene.triangles, scene.triangleCount);
      if (t < 0) return f.report("spring %d triangles[%d] is not a triangle in use", j, k);
      const SkinTriangle& tri = scene.triangles[t];
      if (!tri.visible) return f.report("spring %d lists hidden triangle %d", j, t);
      if (edgesNaming(tri, &s) != timesListed(s, &tri))
        return f.report("spring %d lists triangle %d %d times, which has it as %d edges", j, t,
                        timesListed(s, &tri), edgesNaming(tri, &s));
    }
  }
  return true;
}

// A set bit means the two particles meet. Both orders of the pair are read, so a bit set for
// either one is caught.
bool checkPairs(const World& w, Findings& f) {
  for (int j = 0; j < w.springCount; ++j) {
    const Spring& s = w.springs[j];
    if (!s.active) continue;
    const int a = slotOf(s.first, w.particles, w.particleCount);
    const int b = slotOf(s.second, w.particles, w.particleCount);
    // Bad ends are left to checkSpringLists, and skipping them lets this check run when that group
    // is not in the mask. A spring with one particle at both ends has no pair to look up.
    if (a < 0 || b < 0 || a == b) continue;
    if (isMarked(*s.first) || isMarked(*s.second)) continue;
    if (w.pairTable.get(World::pairBit(*s.first, *s.second)) ||
        w.pairTable.get(World::pairBit(*s.second, *s.first)))
      return f.report("particles %d and %d are joined by spring %d but their pair bits meet", a, b,
                      j);
  }
  return true;
}

bool checkBodies(const World& w, Findings& f) {
  for (int b = 0; b < w.bodyCount; ++b)
    if (w.bodies[b] == nullptr) return f.report("registered body %d is none", b);
  return true;
}

// The order decides which message comes out when damage breaks several rules, and the tests depend
// on it. checkPools is tied to no mask bit, so it runs even when checks is 0.
std::string run(const World& w, const Scene* scene, unsigned checks) {
  Findings f;
  if (!checkPools(w, scene, f)) return f.first();
  // The lists come first: the skin and pair checks follow spring ends.
  if ((checks & kSpringLists) && !checkSpringLists(w, f)) return f.first();
  if ((checks & kGrid) && !checkGrid(w, f)) return f.first();
  if ((checks & kCellsMatchPositions) && !checkCellsMatchPositions(w, f)) return f.first();
  if ((checks & kFinite) && !checkFinite(w, f)) return f.first();
  // Without a scene, kSkin is passed over silently, so kAll can be used for a bare world.
  if (scene != nullptr && (checks & kSkin) && !checkSkin(w, *scene, f)) return f.first();
  if ((checks & kPairs) && !checkPairs(w, f)) return f.first();
  if ((checks & kBodies) && !checkBodies(w, f)) return f.first();
  return f.first();
}

}  // namespace

std::string firstViolation(const World& world, unsigned checks) {
  return run(world, nullptr, checks);
}

std::string firstViolation(const World& world, const Scene& scene, unsigned checks) {
  return run(world, &scene, checks);
}

}  // namespace invariants
