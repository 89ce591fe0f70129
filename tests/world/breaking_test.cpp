/*
 * Pins down what breaking a spring sets off: its triangles are hidden, both ends drop it, a hidden
 * particle left without springs appears at size 40, and a particle down to its minSprings
 * collapses and breaks the rest of its springs, which can spread. Small hand-built scenes check
 * these rules one by one. Then a recursive reference, in which referenceBreak and referenceRemove
 * call each other, runs beside the world's own breaking on identical random sheets, and the state
 * is compared after each break. A chain through the whole particle pool tests a very long cascade.
 */
#include <random>
#include <vector>

#include "world_fixture.h"

namespace {

// The nested formulation of breaking, call for call: the reference the
// world's stack-based breaking must match exactly.
void referenceBreak(Spring* s);

// Takes s out of one of p's two lists and applies what follows from the loss. springCount covers
// both lists together, so the two checks below look at the particle's total and not at the list
// just changed.
void referenceRemove(Particle* p, Spring* s, bool firstList) {
  Spring** list = firstList ? p->springsAsFirst : p->springsAsSecond;
  int& count = firstList ? p->springsAsFirstCount : p->springsAsSecondCount;
  int k = 0;
  while (k < count && list[k] != s) ++k;
  // Absence is a normal case. A cascade that starts at the earlier end can travel round to the
  // later end and break s from there, and the outer call then finds it already gone.
  if (k == count) return;
  // The last entry fills the gap: removing s1 from s0 s1 s2 s3 leaves s0 s3 s2. The order matters,
  // because a collapse takes entry 0 each time and the comparison checks the lists in order.
  list[k] = list[count - 1];
  --count;
  --p->springCount;
  if (p->springCount == 0 && p->visible == 0) {
    p->visible = 1;
    p->size = 40.0f;
  }
  // With minSprings 1 and three springs, the first loss leaves two and nothing happens; the second
  // leaves one and the particle collapses. With minSprings 0 it is only marked, as there is
  // nothing left to break.
  if (p->springCount <= p->minSprings && p->collapsed == 0) {
    // Set before the loops, because breaking the remaining springs comes back into this function
    // for the same particle and must not start a second collapse. Each break shortens the list
    // being drained, so the loops end.
    p->collapsed = 1;
    while (p->springsAsFirstCount > 0) referenceBreak(p->springsAsFirst[0]);
    while (p->springsAsSecondCount > 0) referenceBreak(p->springsAsSecond[0]);
  }
}

void referenceBreak(Spring* s) {
  int i = 0;
  while (i < s->triangleCount) {
    if (s->triangles[i] != nullptr) {
      hideTriangle(s->triangles[i]);
      // Hiding a triangle also takes it out of this spring's list while the list is being scanned,
      // so the scan starts over. Null entries are stepped over.
      i = 0;
    } else {
      ++i;
    }
  }
  // The end with the lower index holds the spring in springsAsFirst, the other in springsAsSecond.
  // For a spring from a particle to itself both names mean the same particle, and each call clears
  // one of its lists.
  Particle* earlier = s->first->index <= s->second->index ? s->first : s->second;
  Particle* later = earlier == s->first ? s->second : s->first;
  referenceRemove(earlier, s, true);
  referenceRemove(later, s, false);
  // Cleared last, so during the whole cascade the spring still counts as active.
  s->active = 0;
}

// A sheet of particles tied to their grid and diagonal neighbours and skinned
// with two triangles per square; thresholds and visibility vary.
void buildSheet(World& w, Scene& sc, unsigned seed, int side) {
  // The same seed yields the same draws, so two calls build equal sheets in two worlds. With side
  // 9 that is 81 particles and 128 triangles.
  std::mt19937 rng(seed);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      Particle* p = w.createParticle(static_cast<float>(i * 10), 50, static_cast<float>(j * 10),
                                     rng() % 2, Color3{0, 1, 0}, 10, static_cast<int>(rng() % 4));
      (void)p;
    }
  auto at = [&](int i, int j) { return &w.particles[j * side + i]; };
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      if (i + 1 < side) w.createSpring(at(i, j), at(i + 1, j), 10, 8, 12, 1, 1);
      // Here the later particle is passed first; the world still stores the earlier one as the
      // first end.
      if (j + 1 < side) w.createSpring(at(i, j + 1), at(i, j), 10, 8, 12, 1, 1);
      // About a third of the diagonals are left out. Both triangles of such a square then lack an
      // edge, which brings the null edge case into the random runs.
      if (i + 1 < side && j + 1 < side && rng() % 3 != 0)
        w.createSpring(at(i, j), at(i + 1, j + 1), 14, 8, 20, 1, 1);
    }
  const float st[3] = {0, 1, 0};
  for (int j = 0; j + 1 < side; ++j)
    for (int i = 0; i + 1 < side; ++i) {
      Particle* lower[3] = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
      Particle* upper[3] = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
      sc.addTriangle(lower, st, st);
      sc.addTriangle(upper, st, st);
    }
}

// Pointers from two worlds never match, so entries are turned into positions within their own
// pool, with -1 for null.
template <typename T>
std::vector<int> indicesOf(T* const* entries, int count, const T* base) {
  std::vector<int> out;
  for (int k = 0; k < count; ++k)
    out.push_back(entries[k] ? static_cast<int>(entries[k] - base) : -1);
  return out;
}

// Walks both worlds by the counts of the first, which relies on the two having been built alike. A
// failed ASSERT leaves only this function, so the caller has to check for it.
void expectSameOutcome(const World& a, const Scene& sa, const World& b, const Scene& sb) {
  for (int i = 0; i < a.particleCount; ++i) {
    const Particle& p = a.particles[i];
    const Particle& q = b.particles[i];
    ASSERT_EQ(p.visible, q.visible) << "particle " << i;
    ASSERT_EQ(p.size, q.size) << "particle " << i;
    ASSERT_EQ(p.collapsed, q.collapsed) << "particle " << i;
    ASSERT_EQ(p.springCount, q.springCount) << "particle " << i;
    ASSERT_EQ(indicesOf(p.springsAsFirst, p.springsAsFirstCount, a.springs),
              indicesOf(q.springsAsFirst, q.springsAsFirstCount, b.springs))
        << "particle " << i;
    ASSERT_EQ(indicesOf(p.springsAsSecond, p.springsAsSecondCount, a.springs),
              indicesOf(q.springsAsSecond, q.springsAsSecondCount, b.springs))
        << "particle " << i;
  }
  for (int k = 0; k < a.springCount; ++k) {
    const Spring& s = a.springs[k];
    const Spring& t = b.springs[k];
    ASSERT_EQ(s.active, t.active) << "spring " << k;
    ASSERT_EQ(s.visible, t.visible) << "spring " << k;
    ASSERT_EQ(indicesOf(s.triangles, s.triangleCount, sa.triangles),
              indicesOf(t.triangles, t.triangleCount, sb.triangles))
        << "spring " << k;
  }
  for (int k = 0; k < sa.triangleCount; ++k)
    ASSERT_EQ(sa.triangles[k].visible, sb.triangles[k].visible) << "triangle " << k;
}

}  // namespace

using BreakingTest = WorldTest;

TEST_F(BreakingTest, BreakingASpringSharedByTwoTrianglesHidesBoth) {
  Particle* a = w.createParticle(0, 0, 0, 0);
  Particle* b = w.createParticle(10, 0, 0, 0);
  Particle* c = w.createParticle(0, 0, 10, 0);
  Particle* d = w.createParticle(10, 0, 10, 0);
  Spring* ab = tie(a, b);
  Spring* shared = tie(b, c);
  Spring* ca = tie(c, a);
  Spring* bd = tie(b, d);
  Spring* dc = tie(d, c);
  SkinTriangle* t1 = triangle(a, b, c);
  SkinTriangle* t2 = triangle(b, d, c);
  ASSERT_EQ(shared->triangleCount, 2);
  w.breakSpring(shared);
  EXPECT_EQ(t1->visible, 0);
  EXPECT_EQ(t2->visible, 0);
  EXPECT_EQ(shared->active, 0);
  EXPECT_EQ(shared->triangleCount, 0);
  EXPECT_EQ(w.findSpring(b, c), nullptr);
  // b and c began with three springs each and lose just the shared one.
  EXPECT_EQ(b->springCount, 2);
  EXPECT_EQ(c->springCount, 2);
  // Each outer edge belonged to one of the hidden triangles. Hiding it empties that edge's list
  // and makes the spring visible, yet the spring goes on holding.
  for (Spring* s : {ab, ca, bd, dc}) {
    EXPECT_EQ(s->visible, 1);
    EXPECT_EQ(s->active, 1);
    EXPECT_EQ(s->triangleCount, 0);
  }
  // Invisible corners keep their size while springs remain.
  EXPECT_EQ(b->visible, 0);
  EXPECT_EQ(b->size, 10.0f);
}

TEST_F(BreakingTest, LastSpringShowsOnlyHiddenParticles) {
  Particle* hidden = w.createParticle(0, 0, 0, 0);
  Particle* shown = w.createParticle(10, 0, 0, 1);
  Spring* s = tie(hidden, shown);
  w.breakSpring(s);
  EXPECT_EQ(hidden->visible, 1);
  EXPECT_EQ(hidden->size, 40.0f);
  EXPECT_EQ(shown->visible, 1);
  EXPECT_EQ(shown->size, 10.0f);
  // Every particle reaching 0 with minSprings 0 is marked collapsed.
  EXPECT_EQ(hidden->collapsed, 1);
  EXPECT_EQ(shown->collapsed, 1);
}

TEST_F(BreakingTest, MinSpringsOneDropsTheLastSpringAtOnceAndOnlyOnce) {
  Particle* p = w.createParticle(0, 0, 0, 1, Color3{0, 1, 0}, 10, 1);
  Particle* a = w.createParticle(10, 0, 0);
  Particle* b = w.createParticle(0, 10, 0);
  Particle* c = w.createParticle(0, 0, 10);
  Spring* pa = tie(p, a);
  Spring* pb = tie(b, p);
  Spring* pc = tie(p, c);
  w.breakSpring(pa);
  EXPECT_EQ(pb->active, 1);
  EXPECT_EQ(p->collapsed, 0);
  // p now has only pc left, which meets its minSprings of 1, so the collapse breaks pc within the
  // same call.
  w.breakSpring(pb);
  EXPECT_EQ(pc->active, 0);
  EXPECT_EQ(p->collapsed, 1);
  EXPECT_EQ(p->springCount, 0);
  EXPECT_EQ(c->springCount, 0);
  // Given new springs after its collapse, it does not collapse again.
  Spring* again1 = tie(p, a);
  Spring* again2 = tie(p, b);
  w.breakSpring(again1);
  EXPECT_EQ(again2->active, 1);
  EXPECT_EQ(p->springCount, 1);
}

TEST_F(BreakingTest, CollapseCascadesWithinOneCall) {
  // hub -- x -- y: x and y hang on two springs each with minSprings 1.
  Color3 g{0, 1, 0};
  Particle* hub = w.createParticle(0, 0, 0);
  Particle* x = w.createParticle(10, 0, 0, 1, g, 10, 1);
  Particle* y = w.createParticle(20, 0, 0, 1, g, 10, 1);
  Particle* z = w.createParticle(30, 0, 0);
  Spring* hx = tie(hub, x);
  Spring* xy = tie(x, y);
  Spring* yz = tie(y, z);
  Spring* hz = tie(hub, z);
  // x is left with xy alone, collapses and breaks it; y is then down to yz and does the same. z
  // still has hz and a minSprings of 0, so the spread stops there.
  w.breakSpring(hx);
  EXPECT_EQ(xy->active, 0);
  EXPECT_EQ(yz->active, 0);
  EXPECT_EQ(hz->active, 1);
  EXPECT_EQ(x->collapsed, 1);
  EXPECT_EQ(y->collapsed, 1);
  EXPECT_EQ(z->collapsed, 0);
}

TEST_F(BreakingTest, TriangleWithAMissingEdgeIsHiddenNormally) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(10, 0, 0);
  Particle* c = w.createParticle(0, 0, 10);
  Spring* ab = tie(a, b);
  Spring* bc = tie(b, c);
  SkinTriangle* t = triangle(a, b, c);
  // No spring ties c to a, so the third edge is null and hiding must pass over it.
  EXPECT_EQ(t->edges[2], nullptr);
  hideTriangle(t);
  EXPECT_EQ(t->visible, 0);
  EXPECT_EQ(ab->triangleCount, 0);
  EXPECT_EQ(bc->triangleCount, 0);
  EXPECT_EQ(ab->visible, 1);
  removeTriangleRef(ab, t);  // absent: nothing
  EXPECT_EQ(ab->triangleCount, 0);
}

TEST_F(BreakingTest, RemoveSpringAppliesTheRulesAndIgnoresAbsentSprings) {
  Particle* p = w.createParticle(0, 0, 0, 0, Color3{0, 1, 0}, 10, 1);
  Particle* a = w.createParticle(10, 0, 0);
  Particle* b = w.createParticle(0, 10, 0);
  Spring* pa = tie(p, a);
  Spring* pb = tie(p, b);
  // p was created before a, so pa is in p's springsAsFirst and a search of the other list changes
  // nothing.
  w.removeSpring(p, pa, false);  // not in that list
  EXPECT_EQ(p->springCount, 2);
  // p drops from two springs to one, meets its minSprings of 1 and collapses. That breaks pb and
  // leaves p with none, and since it was hidden it appears at size 40.
  w.removeSpring(p, pa, true);
  // The removal alone leaves pa active; the collapse broke pb.
  EXPECT_EQ(pa->active, 1);
  EXPECT_EQ(pb->active, 0);
  EXPECT_EQ(p->springCount, 0);
  EXPECT_EQ(p->size, 40.0f);
  EXPECT_EQ(b->springCount, 0);
}

TEST_F(BreakingTest, StackBasedBreakingMatchesTheNestedReference) {
  auto refWorld = std::make_unique<World>();
  auto refScene = std::make_unique<Scene>();
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const int side = 9;
    w.init(1000, 1000, 1000, 10, 10, 10);
    sc.init();
    refWorld->init(1000, 1000, 1000, 10, 10, 10);
    refScene->init();
    buildSheet(w, sc, seed, side);
    buildSheet(*refWorld, *refScene, seed, side);
    std::mt19937 rng(seed * 31);
    for (int round = 0; round < 40; ++round) {
      // One draw picks the same index for both worlds. Springs already broken by an earlier
      // cascade are skipped.
      int k = static_cast<int>(rng() % static_cast<unsigned>(w.springCount));
      if (!w.springs[k].active) continue;
      w.breakSpring(&w.springs[k]);
      referenceBreak(&refWorld->springs[k]);
      expectSameOutcome(w, sc, *refWorld, *refScene);
      // Stops at the first break that differs, since later rounds would only repeat the mismatch.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(BreakingTest, LongChainCascadeRunsWithoutDeepRecursion) {
  Color3 g{0, 1, 0};
  for (int i = 0; i < kMaxParticles; ++i)
    w.createParticle(static_cast<float>(i % 1000), 10, static_cast<float>(i / 1000), 0, g, 10, 1);
  for (int i = 0; i + 1 < kMaxParticles; ++i) tie(&w.particles[i], &w.particles[i + 1]);
  // Particle 1 is left with one spring, collapses and breaks the next, and so on to the end of the
  // pool. Nested calls would go deeper with every link.
  w.breakSpring(&w.springs[0]);
  for (int k = 0; k < w.springCount; ++k) ASSERT_EQ(w.springs[k].active, 0) << k;
  for (int i = 0; i < kMaxParticles; ++i) {
    ASSERT_EQ(w.particles[i].collapsed, 1) << i;
    ASSERT_EQ(w.particles[i].size, 40.0f) << i;
    ASSERT_EQ(w.particles[i].springCount, 0) << i;
  }
  EXPECT_EQ(w.breakDepth, 0);
}
