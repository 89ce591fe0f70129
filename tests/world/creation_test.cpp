/*
 * Checks how the world hands out particles and springs from its fixed pools: the defaults, the
 * stored order of a spring's ends, the lookups and the refusals. Creation takes the next slot and
 * returns a pointer to it, or null when a pool or a spring list is full, and a refusal must leave
 * counts and lists untouched. Creation order matters beyond the slot number, because it decides
 * which of a particle's two lists a spring goes into.
 */
#include <cmath>

#include "world_fixture.h"

using CreationTest = WorldTest;

TEST_F(CreationTest, ShorterFormsSupplyTheDefaults) {
  Particle* p = w.createParticle(1, 2, 3);
  EXPECT_EQ(p, &w.particles[0]);
  EXPECT_EQ(w.particleCount, 1);
  EXPECT_EQ(p->active, 1);
  EXPECT_EQ(p->visible, 1);
  EXPECT_EQ(p->color.red, 0.0f);
  EXPECT_EQ(p->color.green, 1.0f);
  EXPECT_EQ(p->size, 10.0f);
  EXPECT_EQ(p->minSprings, 0);
  EXPECT_EQ(p->spawnCheck, 0);
  EXPECT_EQ(p->mass, 1.0f);
  EXPECT_EQ(p->spawnPosition.z, 3.0f);
  EXPECT_EQ(p->position.y, 2.0f);

  Particle* q = w.createParticle(4, 5, 6, 0, Color3{0.2f, 0.3f, 0.4f}, 25.0f, 3, 1);
  EXPECT_EQ(q->index, 1);
  EXPECT_EQ(q->visible, 0);
  EXPECT_EQ(q->color.blue, 0.4f);
  EXPECT_EQ(q->size, 25.0f);
  EXPECT_EQ(q->minSprings, 3);
  EXPECT_EQ(q->spawnCheck, 1);

  Spring* s = w.createSpring(p, q, 10, 8, 12, 1, 0.5f);
  EXPECT_EQ(s->visible, 0);
  EXPECT_EQ(s->color.green, 1.0f);
  // The last two arguments, 1 and 0.5, come out six times larger as 6 and 3.
  EXPECT_EQ(s->stiffness, 6.0f);
  EXPECT_EQ(s->impulseStiffness, 3.0f);
  EXPECT_EQ(s->active, 1);
  Spring* t = w.createSpring(p, q, 10, 8, 12, 1, 1, 1, Color3{0.1f, 0.1f, 0.1f});
  EXPECT_EQ(t->visible, 1);
  EXPECT_EQ(t->color.red, 0.1f);
  EXPECT_EQ(w.springCount, 2);
}

TEST_F(CreationTest, FirstEndIsAlwaysTheEarlierParticle) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(20, 0, 0);
  Spring* ab = tie(a, b);
  Spring* ba = tie(b, a);
  for (Spring* s : {ab, ba}) {
    EXPECT_EQ(s->first, a);
    EXPECT_EQ(s->second, b);
  }
  EXPECT_EQ(a->springsAsFirstCount, 2);
  EXPECT_EQ(a->springsAsSecondCount, 0);
  EXPECT_EQ(b->springsAsSecondCount, 2);
  EXPECT_EQ(a->springCount, 2);
  EXPECT_EQ(b->springsAsSecond[1], ba);
  // Two springs between one pair: the lookup returns the first listed.
  EXPECT_EQ(w.findSpring(b, a), ab);
  EXPECT_EQ(w.findSpring(a, b), ab);
  EXPECT_EQ(w.findSpring(a, a), nullptr);

  Spring* self = tie(a, a);
  EXPECT_EQ(a->springsAsFirst[2], self);
  EXPECT_EQ(a->springsAsSecond[0], self);
  // A spring from a particle to itself is entered in both lists and counts twice, so the total
  // goes from 2 to 4.
  EXPECT_EQ(a->springCount, 4);
  EXPECT_EQ(w.findSpring(a, a), self);
}

TEST_F(CreationTest, FindParticleAtReturnsTheLowestExactMatch) {
  w.createParticle(1, 1, 1);
  Particle* first = w.createParticle(5, 6, 7);
  w.createParticle(5, 6, 7);
  // The lookup goes by position alone, so an inactive particle is still returned.
  first->active = 0;
  EXPECT_EQ(w.findParticleAt(5, 6, 7), first);
  EXPECT_EQ(w.findParticleAt(5, 6, 7.0001f), nullptr);
  // NaN equals nothing, so it can match no particle.
  EXPECT_EQ(w.findParticleAt(NAN, 6, 7), nullptr);
}

TEST_F(CreationTest, BrokenSpringsAreNotFound) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(5, 0, 0);
  Spring* s = tie(a, b);
  w.breakSpring(s);
  EXPECT_EQ(w.findSpring(a, b), nullptr);
}

TEST_F(CreationTest, FullParticlePoolRefusesWithoutWriting) {
  for (int i = 0; i < kMaxParticles; ++i)
    ASSERT_NE(w.createParticle(static_cast<float>(i % 100) * 3, 5, 5), nullptr);
  EXPECT_EQ(w.createParticle(1, 1, 1), nullptr);
  EXPECT_EQ(w.createParticle(1, 1, 1, 1, Color3{}, 4, 0, 1), nullptr);
  EXPECT_EQ(w.particleCount, kMaxParticles);
  // The last index is 4999, and 4999 % 100 is 99, so x is 297. A refused call that wrote into the
  // last slot would have left 1 there.
  EXPECT_EQ(w.particles[kMaxParticles - 1].position.x, 99.0f * 3);
}

TEST_F(CreationTest, FullSpringPoolAndFullListsRefuseWithoutWriting) {
  Particle* hub = w.createParticle(500, 500, 500);
  Particle* rim[kSpringListCapacity + 1];
  // All of these are created after hub, so hub is the first end of every spring between them and
  // its springsAsFirst fills up.
  for (Particle*& r : rim) r = w.createParticle(600, 500, 500);
  for (int i = 0; i < kSpringListCapacity; ++i) ASSERT_NE(tie(hub, rim[i]), nullptr);
  // hub's springsAsFirst is full; rim[200]'s lists are empty.
  EXPECT_EQ(tie(rim[kSpringListCapacity], hub), nullptr);
  EXPECT_EQ(hub->springsAsFirstCount, kSpringListCapacity);
  EXPECT_EQ(rim[kSpringListCapacity]->springCount, 0);
  EXPECT_EQ(w.springCount, kSpringListCapacity);
  // A self spring needs room in both of its particle's lists.
  EXPECT_EQ(tie(hub, hub), nullptr);
  // rim[1] already lists the hub's spring as second; 199 more fill that list.
  for (int i = 0; i < kSpringListCapacity - 1; ++i) ASSERT_NE(tie(rim[0], rim[1]), nullptr);
  // This time the second end's list is the full one, while rim[0] still has room for one more.
  // Both lists have to be checked before either is written.
  EXPECT_EQ(tie(rim[0], rim[1]), nullptr);
  EXPECT_EQ(rim[1]->springsAsSecondCount, kSpringListCapacity);
  EXPECT_EQ(rim[0]->springsAsFirstCount, kSpringListCapacity - 1);
  EXPECT_EQ(tie(nullptr, rim[1]), nullptr);
}

TEST_F(CreationTest, FullSpringPoolRefusesWithoutWriting) {
  Particle* chain[1001];
  for (Particle*& p : chain) p = w.createParticle(100, 100, 100);
  while (w.springCount < kMaxSprings) {
    // Going round 1000 neighbouring pairs spreads the springs evenly, so the pool runs out before
    // any single list does.
    int k = w.springCount % 1000;
    ASSERT_NE(tie(chain[k], chain[k + 1]), nullptr) << w.springCount;
  }
  // Both particles still have room in their lists, so only the full pool can cause this refusal.
  EXPECT_EQ(tie(chain[3], chain[700]), nullptr);
  EXPECT_EQ(w.springCount, kMaxSprings);
  EXPECT_EQ(chain[3]->springsAsFirstCount, kMaxSprings / 1000);
  EXPECT_EQ(chain[700]->springsAsSecondCount, kMaxSprings / 1000);
}

TEST_F(CreationTest, CreationIntoASnapshotFilledSlotStartsClean) {
  // What a snapshot that lowered the counts leaves behind in the next slots.
  Particle& stale = w.particles[2];
  stale.springsAsFirst[0] = &w.springs[5];
  stale.springsAsFirstCount = 1;
  stale.springsAsSecond[0] = &w.springs[6];
  stale.springsAsSecondCount = 1;
  stale.springCount = 2;
  stale.fixed = 1;
  stale.collapsed = 1;
  Spring& staleSpring = w.springs[0];
  staleSpring.triangles[0] = &sc.triangles[3];
  staleSpring.triangleCount = 1;

  w.createParticle(0, 0, 0);
  w.createParticle(5, 0, 0);
  // The third creation takes index 2, the slot with the leftovers.
  Particle* p = w.createParticle(9, 0, 0);
  ASSERT_EQ(p, &stale);
  EXPECT_EQ(p->springsAsFirstCount, 0);
  EXPECT_EQ(p->springsAsSecondCount, 0);
  EXPECT_EQ(p->springsAsFirst[0], nullptr);
  EXPECT_EQ(p->springCount, 0);
  EXPECT_EQ(p->fixed, 0);
  EXPECT_EQ(p->collapsed, 0);
  Spring* s = tie(&w.particles[0], p);
  ASSERT_EQ(s, &staleSpring);
  EXPECT_EQ(s->triangleCount, 0);
  EXPECT_EQ(s->triangles[0], nullptr);
  // Breaking hides whatever the spring's triangle list names, so a leftover entry would hide
  // triangle 3, which has nothing to do with this spring.
  w.breakSpring(s);
  EXPECT_EQ(sc.triangles[3].visible, 1);
}
