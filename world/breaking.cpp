#include "world/breaking.h"

#include <utility>

#include "world/scene.h"
#include "world/world.h"

void hideTriangle(SkinTriangle* t) {
  if (t == nullptr) return;
  t->visible = 0;
  for (Spring* edge : t->edges)
    if (edge != nullptr) removeTriangleRef(edge, t);
}

bool addTriangleRef(Spring* s, SkinTriangle* t) {
  if (s == nullptr || s->triangleCount < 0 || s->triangleCount >= kTrianglesPerSpring) return false;
  s->triangles[s->triangleCount] = t;
  ++s->triangleCount;
  return true;
}

void removeTriangleRef(Spring* s, SkinTriangle* t) {
  if (s == nullptr) return;
  for (int k = 0; k < s->triangleCount && k < kTrianglesPerSpring; ++k) {
    if (s->triangles[k] != t) continue;
    s->triangles[k] = s->triangles[s->triangleCount - 1];
    --s->triangleCount;
    // The triangle that covered this spring is gone: draw the spring instead.
    s->visible = 1;
    return;
  }
}

namespace {

// A skin particle shows itself this big once its last spring is gone.
constexpr float kFreedSkinParticleSize = 40.0f;

void hideTrianglesOf(Spring* s) {
  int i = 0;
  while (i < s->triangleCount && i < kTrianglesPerSpring) {
    SkinTriangle* t = s->triangles[i];
    if (t == nullptr) {
      ++i;
      continue;
    }
    const int before = s->triangleCount;
    hideTriangle(t);
    // Hiding takes the triangle out of its edges' lists, this spring's among
    // them, once per time it names the spring; a triangle listed twice is
    // hidden again on the next round. One that does not name this spring at
    // all (damaged data) would leave the list as it was and the loop would
    // never end, so it is taken out here.
    if (s->triangleCount >= before) removeTriangleRef(s, t);
    i = 0;
  }
}

}  // namespace

void World::noteSpringDrop(const Particle* p) {
  // A particle outside the pool names no row: the change counts as any other.
  const auto at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(particles);
  if (p == nullptr || at >= sizeof particles) {
    ++springChanges;
    return;
  }
  springDropRows[springDrops % kSpringDropLog] = static_cast<int>(at / sizeof(Particle));
  ++springDrops;
}

// Drops s from one of p's lists with the last-spring and collapse rules.
// Returns true when p starts its collapse; the caller then breaks p's
// remaining springs.
bool World::dropFromList(Particle* p, Spring* s, bool firstList) {
  if (p == nullptr) return false;
  Spring** list = firstList ? p->springsAsFirst : p->springsAsSecond;
  int& count = firstList ? p->springsAsFirstCount : p->springsAsSecondCount;
  int found = -1;
  for (int k = 0; k < count && k < kSpringListCapacity; ++k) {
    if (list[k] == s) {
      found = k;
      break;
    }
  }
  if (found < 0) return false;
  if (firstList) noteSpringDrop(p);
  list[found] = list[count - 1];
  --count;
  --p->springCount;
  if (p->springCount == 0 && p->visible == 0) {
    // A particle drawn only as part of the skin shows itself once it hangs free.
    p->visible = 1;
    p->size = kFreedSkinParticleSize;
  }
  if (p->springCount <= p->minSprings && p->collapsed == 0) {
    p->collapsed = 1;
    return true;
  }
  return false;
}

void World::pushBreakFrame(Spring* s) {
  // Frames alternate break, collapse, break, ...; collapse frames belong to
  // distinct particles, so the capacity is never reached. Should it be, the
  // break is not started, rather than writing past the stack.
  if (breakDepth >= kBreakStackCapacity) return;
  breakStack[breakDepth++] = BreakFrame{s, nullptr, -1, 0};
}

void World::pushCollapseFrame(Particle* p) {
  if (breakDepth >= kBreakStackCapacity) return;
  breakStack[breakDepth++] = BreakFrame{nullptr, p, -1, 0};
}

// Runs the frames above the current base until they are all done. The order of
// every list operation is that of the nested calls it replaces: a collapse runs
// to its end inside the removal that triggered it, before the break that made
// the removal continues.
void World::runBreaking() {
  int base = breakDepth - 1;
  while (breakDepth > base && breakDepth > 0) {
    BreakFrame& f = breakStack[breakDepth - 1];
    if (f.spring != nullptr) {
      Spring* s = f.spring;
      Particle* earlier = s->first;
      Particle* later = s->second;
      if (earlier != nullptr && later != nullptr && later->index < earlier->index)
        std::swap(earlier, later);
      switch (f.stage) {
        case 0:
          hideTrianglesOf(s);
          f.stage = 1;
          if (dropFromList(earlier, s, true)) pushCollapseFrame(earlier);
          break;
        case 1:
          f.stage = 2;
          if (dropFromList(later, s, false)) pushCollapseFrame(later);
          break;
        default:
          s->active = 0;
          --breakDepth;
          break;
      }
      continue;
    }
    Particle* p = f.particle;
    Spring** list = f.stage == 0 ? p->springsAsFirst : p->springsAsSecond;
    int count = f.stage == 0 ? p->springsAsFirstCount : p->springsAsSecondCount;
    // Breaking only ever removes entries, so a break that left the count as
    // it was left the whole list as it was, and breaking entry 0 again would
    // repeat forever (a spring whose earlier end is not this particle:
    // damaged data). Any other list is broken down entry by entry, a spring
    // listed twice twice over.
    const bool progressed = f.countBefore < 0 || count < f.countBefore;
    if (count > 0 && progressed) {
      f.countBefore = count;
      if (list[0] != nullptr) pushBreakFrame(list[0]);
      continue;
    }
    f.countBefore = -1;
    if (f.stage == 0)
      f.stage = 1;
    else
      --breakDepth;
  }
}

void World::breakSpring(Spring* s) {
  if (s == nullptr) return;
  pushBreakFrame(s);
  runBreaking();
}

void World::removeSpring(Particle* p, Spring* s, bool firstList) {
  if (dropFromList(p, s, firstList)) {
    pushCollapseFrame(p);
    runBreaking();
  }
}
