// The real step against the frozen reference, bit for bit, over long runs of
// three kinds of scene and with several thread counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/world/reference/step_reference.h"
#include "tests/world/reference/world_compare.h"
#include "world/body_hooks.h"
#include "world/lattice.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/spatial_grid.h"
#include "world/step_scratch.h"
#include "world/world.h"

#ifndef VARDELIX_COMPARISON_STEPS
#define VARDELIX_COMPARISON_STEPS 1000
#endif

namespace {

constexpr int kSteps = VARDELIX_COMPARISON_STEPS;
constexpr int kCompareEvery = 25;

// A hook that moves particles behind the grid's back and pushes another
// particle, as the emitter and the launcher do: the step must take it in
// order.
class Pusher : public BodyHooks {
 public:
  void particleHook(World&, Particle& p) override {
    p.position.x += 0.01f;
    p.velocity.z -= 0.02f;
  }
  void stepHook(World& w) override {
    if (w.particleCount > 7) w.particles[7].velocity.y += 0.05f;
  }
};

// A hook that only pushes its own particle, from what it reads of that
// particle and a sum over the body's particles taken in pool order, as the
// walker does: the step may work the forces out ahead and call it afterwards.
class Nudger : public BodyHooks {
 public:
  void particleHook(World&, Particle& p) override {
    sum += p.position.y;
    p.velocity.x += push;
    p.velocity.z -= 0.5f * push;
  }
  void stepHook(World&) override {
    push = 1e-5f * sum;
    sum = 0.0f;
  }
  bool particleHookOnlyPushes() const override { return true; }

 private:
  float sum = 0.0f;
  float push = 0.0f;
};

struct Built {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  std::vector<std::unique_ptr<BodyHooks>> bodies;
};

constexpr int kCloth = 28;
constexpr float kClothSpacing = 6.0f;

// A cloth pinned at two edges, with skin, some particles drawn only as skin
// and some that collapse; a block dropped on it, projectiles shot up through
// it, a pushing body, a particle far outside the box and one switched off.
// At step `releaseAt` one pinned edge lets go.
void buildTearing(Built& b) {
  World& w = *b.world;
  Scene& sc = *b.scene;
  Particle* cloth[kCloth][kCloth];
  for (int j = 0; j < kCloth; ++j)
    for (int i = 0; i < kCloth; ++i) {
      const bool skinOnly = (i + 2 * j) % 3 == 0;
      const int minSprings = (i + j) % 5 == 0 ? 2 : 0;
      Particle* p = w.createParticle(420.0f + kClothSpacing * i, 300.0f, 420.0f + kClothSpacing * j,
                                     skinOnly ? 0 : 1, Color3{0.2f, 0.6f, 0.2f}, 10.0f, minSprings);
      // Pinned as it is made: the particles after it get the bits of a
      // fixed partner.
      if (i == 0 || i == kCloth - 1) p->fixed = 1;
      cloth[j][i] = p;
    }
  cloth[5][5]->active = 0;
  auto tie = [&](Particle* p, Particle* q) {
    float dx = p->position.x - q->position.x, dz = p->position.z - q->position.z;
    float rest = std::sqrt(dx * dx + dz * dz);
    w.createSpring(p, q, rest, 0.8f * rest, 1.2f * rest, 1.0f, 1.0f);
  };
  for (int j = 0; j < kCloth; ++j)
    for (int i = 0; i < kCloth; ++i) {
      if (i + 1 < kCloth) tie(cloth[j][i], cloth[j][i + 1]);
      if (j + 1 < kCloth) tie(cloth[j][i], cloth[j + 1][i]);
      if (i + 1 < kCloth && j + 1 < kCloth) tie(cloth[j][i], cloth[j + 1][i + 1]);
    }
  const float st[3] = {0.0f, 0.5f, 1.0f};
  for (int j = 0; j + 1 < kCloth; ++j)
    for (int i = 0; i + 1 < kCloth; ++i) {
      Particle* upper[3] = {cloth[j][i], cloth[j][i + 1], cloth[j + 1][i + 1]};
      Particle* lower[3] = {cloth[j][i], cloth[j + 1][i + 1], cloth[j + 1][i]};
      sc.addTriangle(upper, st, st);
      sc.addTriangle(lower, st, st);
    }
  // The block: half of it spawned close together, which keeps those apart.
  auto pusher = std::make_unique<Pusher>();
  w.registerBody(pusher.get());
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        Particle* p = w.createParticle(480.0f + 6.0f * i, 320.0f + 6.0f * j, 480.0f + 6.0f * k, 1,
                                       Color3{1, 0, 0}, 10.0f, 0, (i + j + k) % 2);
        p->velocity.y = -25.0f;
        if (k == 0 && j == 0) p->body = pusher.get();
      }
  b.bodies.push_back(std::move(pusher));
  for (int k = 0; k < 12; ++k) {
    Particle* p = w.createParticle(440.0f + 4.0f * k, 250.0f, 500.0f, 1,
                                   Color3{1.0f, markerGreen, 1.0f}, 10.0f);
    p->velocity.y = 40.0f;
  }
  w.createParticle(-50.0f, 500.0f, 3990.0f);
}

void releaseEdge(World& w) {
  for (int j = 0; j < kCloth; ++j) w.particles[j * kCloth + kCloth - 1].fixed = 0;
}

// Steps both worlds, comparing at intervals and at the end. `between` runs on
// both before each step.
template <class Between>
void runBoth(Built& real, Built& ref, int threads, Between between, int steps = kSteps) {
  real.world->setStepThreads(threads);
  reference::Stepper stepper(*ref.world);
  ASSERT_EQ(firstDifference(*real.world, *real.scene, *ref.world, *ref.scene, stepper), "");
  for (int n = 1; n <= steps; ++n) {
    between(*real.world, n);
    between(*ref.world, n);
    real.world->step();
    stepper.step();
    if (n % kCompareEvery == 0 || n == steps) {
      const std::string d =
          firstDifference(*real.world, *real.scene, *ref.world, *ref.scene, stepper);
      ASSERT_EQ(d, "") << "after step " << n << " with " << threads << " threads";
    }
  }
}

class StepComparison : public ::testing::TestWithParam<int> {};

TEST_P(StepComparison, Lattice) {
  Built real, ref;
  buildLattice(*real.world);
  buildLattice(*ref.world);
  runBoth(real, ref, GetParam(), [](World&, int) {});
}

TEST_P(StepComparison, LatticeWithPushingHooks) {
  Built real, ref;
  for (Built* b : {&real, &ref}) {
    buildLattice(*b->world);
    auto nudger = std::make_unique<Nudger>();
    b->world->registerBody(nudger.get());
    for (int i = 0; i < b->world->particleCount; i += 7) b->world->particles[i].body = nudger.get();
    b->bodies.push_back(std::move(nudger));
  }
  runBoth(real, ref, GetParam(), [](World&, int) {});
}

// Cell lists damaged as a hand-made snapshot may leave them: a list that
// loops, one that runs on into another cell's, one that names a slot past
// the particles in use, one that took a particle out of another's (with the
// block alone, and with a particle far away, past the step's box of cells).
// The step must notice on any number of threads and take the lists as the
// in-order sweep does.
TEST_P(StepComparison, LatticeWithDamagedLists) {
  enum Damage { kLoop, kIntoAnotherCell, kPastThePool, kTakenFromAnother, kTakenSpreadOut };
  for (Damage damage :
       {kLoop, kIntoAnotherCell, kPastThePool, kTakenFromAnother, kTakenSpreadOut}) {
    SCOPED_TRACE(damage);
    Built real, ref;
    for (World* w : {real.world.get(), ref.world.get()}) {
      buildLattice(*w);
      if (damage == kTakenSpreadOut) w->createParticle(3990.0f, 900.0f, 3990.0f);
    }
    runBoth(
        real, ref, GetParam(),
        [damage](World& w, int n) {
          if (n != 1) return;
          // A particle that ends its list, and the head of the next cell's
          // list along z: the rows around both then meet that list twice.
          int last = -1, elsewhere = -1;
          for (int i = 0; i < w.particleCount && elsewhere < 0; ++i) {
            const Particle& p = w.particles[i];
            if (p.nextInCell >= 0) continue;
            last = i;
            elsewhere = w.grid.head(cellIndex(p.cell[0], p.cell[1], p.cell[2] + 1));
          }
          ASSERT_GE(elsewhere, 0);
          if (damage == kLoop) w.particles[last].nextInCell = last;
          if (damage == kIntoAnotherCell) w.particles[last].nextInCell = elsewhere;
          if (damage == kPastThePool) w.particles[last].nextInCell = w.particleCount + 3;
          if (damage == kTakenFromAnother || damage == kTakenSpreadOut) {
            // A particle past the head of another cell's list, moved to the
            // end of this one: each list still ends, and together they hold
            // every particle once.
            const Particle& end = w.particles[last];
            for (int i = 0; i < w.particleCount; ++i) {
              Particle& before = w.particles[i];
              const int q = before.nextInCell;
              if (q < 0 || w.particles[q].cell[2] == end.cell[2]) continue;
              before.nextInCell = w.particles[q].nextInCell;
              w.particles[q].nextInCell = -1;
              w.particles[last].nextInCell = q;
              break;
            }
            ASSERT_GE(w.particles[last].nextInCell, 0);
          }
        },
        std::min(kSteps, 200));
  }
}

// Springs made, broken (one, then over a thousand) and replaced by a load
// between steps, each through the world's own functions: every step works
// from the springs as they are at its start, whatever an earlier step learnt
// of them. A block of 8 x 8 x 8 tied along the axes leaves room in the
// spring pool.
TEST_P(StepComparison, SpringsChangedBetweenSteps) {
  constexpr int kSide = 8;
  auto build = [](World& w) {
    Particle* at[kSide][kSide][kSide];
    for (int k = 0; k < kSide; ++k)
      for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
          at[k][j][i] = w.createParticle(444.0f + 7.0f * i, 6.0f + 7.0f * j, 444.0f + 7.0f * k);
    for (int k = 0; k < kSide; ++k)
      for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
          Particle* p = at[k][j][i];
          if (i + 1 < kSide) w.createSpring(p, at[k][j][i + 1], 7.0f, 5.0f, 10.0f, 1.0f, 1.0f);
          if (j + 1 < kSide) w.createSpring(p, at[k][j + 1][i], 7.0f, 5.0f, 10.0f, 1.0f, 1.0f);
          if (k + 1 < kSide) w.createSpring(p, at[k + 1][j][i], 7.0f, 5.0f, 10.0f, 1.0f, 1.0f);
        }
  };
  Built real, ref;
  build(*real.world);
  build(*ref.world);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> asBuilt(std::tmpfile(), std::fclose);
  ASSERT_NE(asBuilt, nullptr);
  ASSERT_TRUE(saveSnapshot(*real.world, *real.scene, asBuilt.get()));
  runBoth(
      real, ref, GetParam(),
      [](World& w, int n) {
        Particle& p = w.particles[w.particleCount / 2];
        if (n == 3) {
          // Pulled hard towards the particle two along, and never let go.
          Particle& q = w.particles[w.particleCount / 2 + 2];
          ASSERT_EQ(w.findSpring(&p, &q), nullptr);
          ASSERT_NE(w.createSpring(&p, &q, 5.0f, 0.0f, 1000.0f, 1.0f, 1.0f), nullptr);
        } else if (n == 6) {
          ASSERT_GE(p.springsAsFirstCount, 1);
          w.breakSpring(p.springsAsFirst[0]);
        } else if (n == 8) {
          // More breaks at once than the world keeps notes of.
          int broken = 0;
          for (int j = 0; j < w.springCount; ++j)
            if (j % 8 != 0 && w.springs[j].active) {
              w.breakSpring(&w.springs[j]);
              ++broken;
            }
          ASSERT_GT(broken, World::kSpringDropLog);
        }
      },
      12);
  // Back to the block as built: in the world that has stepped and in a
  // fresh one, the same from there on.
  Built fresh;
  for (Built* b : {&real, &fresh}) {
    std::rewind(asBuilt.get());
    ASSERT_TRUE(loadSnapshot(*b->world, *b->scene, asBuilt.get()));
  }
  runBoth(
      real, fresh, GetParam(), [](World&, int) {}, 12);
}

// Spring lists as a hand-made snapshot or a tool may leave them: gaps and
// switched-off springs amid a list, a list longer than one group of lanes, a
// spring listed at a particle that is not its first end, one listed twice at
// its first end, one whose ends are reversed and one whose second end is
// past the particles in use.
TEST_P(StepComparison, LatticeWithOddSpringLists) {
  enum Odd { kGapsAndInactive, kLongList, kListedElsewhere, kListedTwice, kReversed, kPastThePool };
  for (Odd odd :
       {kGapsAndInactive, kLongList, kListedElsewhere, kListedTwice, kReversed, kPastThePool}) {
    SCOPED_TRACE(odd);
    Built real, ref;
    buildLattice(*real.world);
    buildLattice(*ref.world);
    runBoth(
        real, ref, GetParam(),
        [odd](World& w, int n) {
          // After a step, so the step has learnt the lists it must now let go.
          if (n != 2) return;
          // Written here directly, so counted here.
          ++w.springChanges;
          // A particle in the middle of the block with a full list.
          Particle& p = w.particles[w.particleCount / 2];
          ASSERT_GE(p.springsAsFirstCount, 3);
          Spring* s = p.springsAsFirst[1];
          Particle* far = s->second;
          switch (odd) {
            case kGapsAndInactive:
              p.springsAsFirst[0] = nullptr;
              s->active = 0;
              break;
            case kLongList:
              // Thirteen more, taken over from the particles after it: each
              // keeps its far end, rests at its new length and never breaks.
              for (int k = 1; k <= 13; ++k) {
                Particle& r = w.particles[p.index + k];
                ASSERT_GE(r.springsAsFirstCount, 1);
                Spring* t = r.springsAsFirst[--r.springsAsFirstCount];
                --r.springCount;
                t->first = &p;
                p.springsAsFirst[p.springsAsFirstCount++] = t;
                ++p.springCount;
                const Vec3& a = p.position;
                const Vec3& b = t->second->position;
                t->restLength = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                          (a.z - b.z) * (a.z - b.z));
                t->breakLength = 100.0f * t->restLength;
              }
              break;
            case kListedElsewhere:
              far->springsAsFirst[far->springsAsFirstCount++] = s;
              break;
            case kListedTwice:
              // Its lists then name more springs than the pool holds.
              p.springsAsFirst[p.springsAsFirstCount++] = s;
              break;
            case kReversed:
              // Its ends swapped, each list still naming it where it was.
              s->first = far;
              s->second = &p;
              break;
            case kPastThePool:
              s->second = &w.particles[w.particleCount + 2];
              break;
          }
        },
        std::min(kSteps, 200));
  }
}

// Particles the gather must notice in the lattice: some pinned and one
// switched off among the moving; one without mass and one nearly so, whose
// motion runs out of range; a projectile's marked particle shot at the
// block from just out of reach, which reaches it within the step.
TEST_P(StepComparison, LatticeWithUnusualParticles) {
  enum Unusual {
    kPinnedAndOff,
    kPinnedAsTheyLie,
    kRunaway,
    kMarkedNearby,
    kMarkedInside,
    kManyClearBits
  };
  for (Unusual unusual :
       {kPinnedAndOff, kPinnedAsTheyLie, kRunaway, kMarkedNearby, kMarkedInside, kManyClearBits}) {
    SCOPED_TRACE(unusual);
    Built real, ref;
    // Made before the reference is, which files its particles when it starts.
    for (World* w : {real.world.get(), ref.world.get()}) {
      if (unusual == kMarkedNearby) {
        // Marked once made, as the launcher marks its chain, so the particles
        // made after it may touch it; shot at the block's corner from just
        // out of reach.
        Particle* marked = w->createParticle(431.0f, 6.0f, 444.0f);
        ASSERT_NE(marked, nullptr);
        marked->color.green = markerGreen;
        marked->velocity = Vec3{100.0f, 0.0f, 0.0f};
      }
      buildLattice(*w);
      Particle* middle = &w->particles[w->particleCount / 2];
      switch (unusual) {
        case kPinnedAndOff:
          for (int i = 3; i < w->particleCount; i += 301) {
            w->particles[i].fixed = 1;
            w->updatePairs(&w->particles[i]);
          }
          middle->active = 0;
          break;
        case kPinnedAsTheyLie:
          // Pinned with their pair bits left as they were, so no row has a
          // bit at or below the diagonal and the common search meets them.
          for (int i = 3; i < w->particleCount; i += 301) w->particles[i].fixed = 1;
          break;
        case kRunaway:
          middle->mass = 0.0f;
          w->particles[w->particleCount / 3].mass = 1e-38f;
          break;
        case kMarkedNearby:
          break;
        case kMarkedInside:
          // Marked in the block at rest, so its contacts come in steps the
          // search and the gather take, not only in swept ones.
          middle->color.green = markerGreen;
          break;
        case kManyClearBits: {
          // More clear bits after the diagonal than a row keeps as its gaps,
          // among them its nearest later neighbours: the row's bits are read
          // from the table.
          const int row = w->particleCount / 2;
          for (int c = row + 1; c <= row + 12; ++c)
            w->pairTable.set(std::int64_t{row} * kMaxParticles + c, false);
          break;
        }
      }
    }
    runBoth(
        real, ref, GetParam(), [](World&, int) {}, std::min(kSteps, 200));
  }
}

// Blocks in the grid's corners, whose cells' neighbours lie outside it: one
// at the lowest cells on x and z, one in the cells the highest positions are
// clamped into.
TEST_P(StepComparison, BlocksInTheGridsCorners) {
  for (const Vec3 corner : {Vec3{-15.0f, 20.0f, -15.0f}, Vec3{4010.0f, 1012.0f, 4010.0f}}) {
    SCOPED_TRACE(corner.x);
    Built real, ref;
    for (World* w : {real.world.get(), ref.world.get()})
      for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
          for (int i = 0; i < 4; ++i)
            w->createParticle(corner.x + 6.0f * i, corner.y - 6.0f * j, corner.z + 6.0f * k);
    runBoth(
        real, ref, GetParam(), [](World&, int) {}, std::min(kSteps, 100));
  }
}

// A crowd packed far closer than the contact distance: on one thread its
// contacts overflow the hit buffer part way through the search, and the rows
// that may not fit take the path that checks each hit's room.
TEST_P(StepComparison, ACrowdWhoseContactsOverflowTheHits) {
  Built real, ref;
  for (World* w : {real.world.get(), ref.world.get()})
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i)
          w->createParticle(2000.0f + 0.9f * i, 500.0f + 0.9f * j, 2000.0f + 0.9f * k);
  runBoth(
      real, ref, GetParam(), [](World&, int) {}, std::min(kSteps, 20));
}

// A crowd in contact throughout, each row with a pattern of clear bits
// after the diagonal of its own: none, the next column, the last in use,
// the columns either side of a word's edge, and so on, up to as many as a
// row keeps as its gaps (the common search) or two more (some rows read
// from the table). A gap missed or made up shows as a contact made or lost.
TEST_P(StepComparison, ACrowdWithClearBitsAfterTheDiagonal) {
  for (const int patterns : {StepScratch::kFewGaps + 1, StepScratch::kFewGaps + 3}) {
    SCOPED_TRACE(patterns);
    Built real, ref;
    for (World* w : {real.world.get(), ref.world.get()}) {
      for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 6; ++j)
          for (int i = 0; i < 6; ++i)
            w->createParticle(2000.0f + 0.9f * i, 500.0f + 0.9f * j, 2000.0f + 0.9f * k);
      const int n = w->particleCount;  // each row's bits span three or four words
      int most = 0;
      for (int r = 0; r + 1 < n; ++r) {
        const std::int64_t row = std::int64_t{r} * kMaxParticles;
        // The column of the first bit of the row's second word.
        const int edge = 64 - static_cast<int>(row % 64);
        const int choices[] = {r + 1,      n - 1,      edge - 1, edge,  edge + 63,  edge + 64,
                               edge + 127, edge + 128, r + 2,    n - 2, (r + n) / 2};
        int cleared = 0;
        for (int c : choices) {
          if (cleared == r % patterns) break;
          if (c <= r || c >= n || !w->pairTable.get(row + c)) continue;
          w->pairTable.set(row + c, false);
          ++cleared;
        }
        most = std::max(most, cleared);
      }
      ASSERT_EQ(most, patterns - 1);
    }
    runBoth(
        real, ref, GetParam(), [](World&, int) {}, std::min(kSteps, 20));
  }
}

TEST_P(StepComparison, TearingCloth) {
  Built real, ref;
  buildTearing(real);
  buildTearing(ref);
  runBoth(real, ref, GetParam(), [](World& w, int n) {
    if (n == kSteps / 3) releaseEdge(w);
  });
  // The scene did what it is for.
  int broken = 0, hidden = 0, collapsed = 0, freed = 0;
  for (int k = 0; k < real.world->springCount; ++k) broken += !real.world->springs[k].active;
  for (int k = 0; k < real.scene->triangleCount; ++k) hidden += !real.scene->triangles[k].visible;
  for (int i = 0; i < real.world->particleCount; ++i) {
    collapsed += real.world->particles[i].collapsed;
    freed += real.world->particles[i].size == 40.0f;
  }
  EXPECT_GT(broken, 0);
  EXPECT_GT(hidden, 0);
  EXPECT_GT(collapsed, 0);
  EXPECT_GT(freed, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, StepComparison, ::testing::Values(1, 2, 3, 8));

}  // namespace
