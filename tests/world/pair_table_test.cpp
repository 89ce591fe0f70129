/*
 * Tests the bit table that decides, for an ordered pair of particles, whether the row's particle
 * works out a contact with the column's. Four ways of filling it are checked: creation,
 * updatePairs for one particle, rebuildPairs for the whole table, and creation with a
 * PairFlagCache open. Scenes come from seeded generators, and the expected bits from slow code
 * that applies the rules one pair at a time. Bits record the state at the time they were written,
 * so a flag changed by hand shows in the table only after an update or a rebuild.
 */
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/world/pair_update_reference.h"
#include "world/pair_flag_cache.h"
#include "world_fixture.h"

namespace {

constexpr Color3 kMarked{0.0f, markerGreen, 0.0f};

// The rule-by-rule rebuild, every ordered pair with its own spring lookup:
// the reference the fast rebuild must match bit for bit.
std::vector<bool> referenceRebuild(World& w) {
  int n = w.particleCount;
  std::vector<bool> bits(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      Particle& p = w.particles[i];
      Particle& q = w.particles[j];
      bool set;
      // The marker comes first and outranks the later rules, so a marked particle has its bit set
      // even with itself.
      if (isMarked(p) || isMarked(q)) {
        set = true;
      } else if (p.fixed && q.fixed) {
        set = false;
      } else if (!p.fixed && !q.fixed && j <= i) {
        // Two moving particles are handled once, from the lower index: for 3 and 7 only row 3 gets
        // the bit. A moving particle's bit with itself stays clear here too.
        set = false;
      } else if (Spring* s = w.findSpring(&p, &q); s != nullptr && s->active) {
        set = false;
      } else if (p.spawnCheck && q.spawnCheck) {
        float dx = p.spawnPosition.x - q.spawnPosition.x;
        float dy = p.spawnPosition.y - q.spawnPosition.y;
        float dz = p.spawnPosition.z - q.spawnPosition.z;
        // The negated comparison leaves the bit set when the distance is NaN, which a plain >=
        // would not.
        set = !(dx * dx + dy * dy + dz * dz < 100.0f);
      } else {
        set = true;
      }
      bits[static_cast<std::size_t>(i) * n + j] = set;
    }
  }
  return bits;
}

// Packs the used corner of the table into n by n bits. Table rows are kMaxParticles wide, so with
// n = 200 the pair (2, 3) is bit 10003 there and 403 here.
std::vector<bool> tableBits(const World& w) {
  int n = w.particleCount;
  std::vector<bool> bits(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      bits[static_cast<std::size_t>(i) * n + j] =
          w.pairTable.get(std::int64_t{i} * kMaxParticles + j);
  return bits;
}

// A mixed scene: clustered spawn positions, markers, fixed particles set
// after creation, springs (some broken, some between far particles).
void buildMixedScene(World& w, unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coordinate(0.0f, 60.0f);
  for (int i = 0; i < count; ++i) {
    bool marked = rng() % 9 == 0;
    Color3 color = marked ? kMarked : Color3{0.0f, 1.0f, 0.0f};
    std::uint8_t spawnCheck = rng() % 2;
    Particle* p = w.createParticle(coordinate(rng), coordinate(rng), coordinate(rng), 1, color,
                                   10.0f, 0, spawnCheck);
    if (rng() % 5 == 0) p->fixed = 1;
  }
  for (int k = 0; k < count * 2; ++k) {
    Particle* a = &w.particles[rng() % count];
    Particle* b = &w.particles[rng() % count];
    Spring* s = w.createSpring(a, b, 10, 8, 1e9f, 1, 1);
    if (rng() % 4 == 0) w.breakSpring(s);
  }
}

}  // namespace

using PairTableTest = WorldTest;

TEST_F(PairTableTest, BitStorageFollowsTheIndexFormulaAndIgnoresOutOfRange) {
  PairTable& t = w.pairTable;
  // 63 and 64 lie on either side of the boundary between two 64-bit words; the last is the table's
  // final bit.
  for (std::int64_t b :
       {std::int64_t{0}, std::int64_t{63}, std::int64_t{64}, PairTable::kBits - 1}) {
    t.set(b, true);
    EXPECT_TRUE(t.get(b));
    t.set(b, false);
    EXPECT_FALSE(t.get(b));
  }
  t.set(PairTable::kBits, true);
  t.set(-1, true);
  EXPECT_FALSE(t.get(PairTable::kBits));
  EXPECT_FALSE(t.get(-1));
  EXPECT_EQ(World::pairBit(w.particles[3], w.particles[7]), 3 * 5000 + 7);
}

// Each case makes two particles in a fresh world and lists the bits expected in the earlier one's
// row and in the later one's. The gap of 9.9 gives a squared distance near 98, below the limit of
// 100, while 10.0 gives exactly 100 and no longer counts as close.
TEST_F(PairTableTest, CreationAppliesTheRulesInOrder) {
  struct Case {
    const char* name;
    bool earlierFixed, laterFixed;
    bool earlierMarked, laterMarked;
    bool spring;
    float spawnGap;  // both spawnCheck when >= 0
    bool expectEarlierRow, expectLaterRow;
  };
  const Case cases[] = {
      {"ordinary", false, false, false, false, false, -1, true, false},
      {"joined by a spring", false, false, false, false, true, -1, false, false},
      {"spawned 9.9 apart", false, false, false, false, false, 9.9f, false, false},
      {"spawned 10.0 apart", false, false, false, false, false, 10.0f, true, false},
      {"fixed then moving", true, false, false, false, false, -1, true, true},
      {"both fixed", true, true, false, false, false, -1, false, false},
      {"marked and fixed", true, false, false, true, false, -1, true, true},
      {"marked, both fixed", true, true, true, false, false, -1, true, true},
      {"marked, spring", false, false, true, false, true, -1, true, true},
      {"fixed, spawned close", true, false, false, false, false, 2.0f, false, false},
  };
  for (const Case& c : cases) {
    w.init(1000, 1000, 1000, 10, 10, 10);
    std::uint8_t spawn = c.spawnGap >= 0.0f ? 1 : 0;
    float gap = c.spawnGap >= 0.0f ? c.spawnGap : 50.0f;
    Particle* e = w.createParticle(100, 100, 100, 1, c.earlierMarked ? kMarked : Color3{0, 1, 0},
                                   10, 0, spawn);
    e->fixed = c.earlierFixed;
    Particle* l = w.createParticle(100 + gap, 100, 100, 1,
                                   c.laterMarked ? kMarked : Color3{0, 1, 0}, 10, 0, spawn);
    l->fixed = c.laterFixed;
    if (c.spring) tie(e, l);
    // The table does not follow flags set after creation: evaluate the rules
    // again for the later particle with both flags in place.
    w.updatePairs(l);
    EXPECT_EQ(bit(e, l), c.expectEarlierRow) << c.name;
    EXPECT_EQ(bit(l, e), c.expectLaterRow) << c.name;
  }
}

TEST_F(PairTableTest, OnlyTheExactMarkerGreenIsTheMarker) {
  Particle* f = w.createParticle(0, 0, 0);
  f->fixed = 1;
  Particle* m = w.createParticle(5, 0, 0, 1, Color3{0, 0.99f, 0}, 10);
  EXPECT_TRUE(bit(f, m));
  EXPECT_TRUE(bit(m, f));
  Particle* g = w.createParticle(5, 0, 0);
  g->fixed = 1;
  Particle* n = w.createParticle(8, 0, 0, 1, Color3{0, 0.990001f, 0}, 10);
  // n is ordinary: g fixed, n moving gives both set.
  EXPECT_TRUE(bit(g, n));
  EXPECT_TRUE(bit(n, g));
  Particle* o = w.createParticle(9, 0, 0, 1, Color3{0, 0.990001f, 0}, 10);
  // Between two ordinary moving particles only the earlier row is set, so the clear bit shows that
  // 0.990001 is not taken for the marker. The set bit in o's row towards the earlier m can come
  // only from m's marker.
  EXPECT_TRUE(bit(n, o));
  EXPECT_FALSE(bit(o, n));
  EXPECT_TRUE(bit(o, m));
}

// The spring clears the bit that the pair got at creation. breakSpring leaves the table alone, so
// the two stay apart after the spring is gone.
TEST_F(PairTableTest, BreakingASpringDoesNotRestoreTheBits) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(50, 0, 0);
  EXPECT_TRUE(bit(a, b));
  Spring* s = tie(a, b);
  w.breakSpring(s);
  EXPECT_FALSE(bit(a, b));
  EXPECT_FALSE(bit(b, a));
}

TEST_F(PairTableTest, RebuildMatchesTheRuleByRuleReference) {
  for (unsigned seed : {1u, 2u, 3u}) {
    w.init(1000, 1000, 1000, 10, 10, 10);
    buildMixedScene(w, seed, 150 + 17 * static_cast<int>(seed));
    // A listed spring that is not active (a snapshot can hold one): the
    // lookup finds it first, and it does not keep its pair apart.
    Particle* a = &w.particles[10];
    Particle* b = &w.particles[11];
    a->fixed = b->fixed = 0;
    a->spawnCheck = 0;
    a->color = b->color = Color3{};
    Spring* dead = w.createSpring(a, b, 10, 8, 12, 1, 1);
    // Puts the new spring at the front of the list, so a lookup from the start meets it before the
    // active one added below.
    std::swap(a->springsAsFirst[0], a->springsAsFirst[a->springsAsFirstCount - 1]);
    dead->active = 0;
    w.createSpring(a, b, 10, 8, 12, 1, 1);
    // Spawn positions no arithmetic can call close.
    w.particles[20].spawnPosition.x = std::numeric_limits<float>::quiet_NaN();
    w.particles[21].spawnPosition.y = std::numeric_limits<float>::infinity();
    w.particles[22].spawnPosition.x = -std::numeric_limits<float>::infinity();
    w.particles[20].spawnCheck = w.particles[21].spawnCheck = w.particles[22].spawnCheck = 1;
    w.rebuildPairs();
    EXPECT_EQ(tableBits(w), referenceRebuild(w)) << "seed " << seed;
    EXPECT_TRUE(bit(a, b));
  }
}

TEST_F(PairTableTest, RebuildAgreesWithTheCreationRules) {
  buildMixedScene(w, 7, 300);
  // The creation rules evaluated with every particle's current state.
  w.pairTable.clearAll();
  for (int i = 0; i < w.particleCount; ++i) w.updatePairs(&w.particles[i]);
  std::vector<bool> perParticle = tableBits(w);
  w.rebuildPairs();
  EXPECT_EQ(tableBits(w), perParticle);
}

TEST_F(PairTableTest, RebuildClearsRowsBeyondTheParticlesInUse) {
  w.createParticle(0, 0, 0);
  w.createParticle(50, 0, 0);
  // Row 4000 belongs to no particle here. A rebuild that touched only the two rows in use would
  // leave these bits behind.
  w.pairTable.set(std::int64_t{4000} * kMaxParticles + 17, true);
  w.pairTable.set(PairTable::kBits - 1, true);
  w.rebuildPairs();
  EXPECT_FALSE(w.pairTable.get(std::int64_t{4000} * kMaxParticles + 17));
  EXPECT_FALSE(w.pairTable.get(PairTable::kBits - 1));
  EXPECT_TRUE(bit(&w.particles[0], &w.particles[1]));
}

TEST_F(PairTableTest, RebuildAtFullPoolsMatchesTheReferenceOnSampledRows) {
  std::mt19937 rng(11);
  for (int i = 0; i < kMaxParticles; ++i) {
    Color3 color = i % 97 == 0 ? kMarked : Color3{0, 1, 0};
    Particle* p = w.createParticle(static_cast<float>(rng() % 400), static_cast<float>(rng() % 50),
                                   static_cast<float>(rng() % 400), 1, color, 10, 0, rng() % 2);
    p->fixed = i % 13 == 0;
  }
  for (int k = 0; k < kMaxSprings; ++k)
    w.createSpring(&w.particles[rng() % kMaxParticles], &w.particles[rng() % kMaxParticles], 10, 8,
                   12, 1, 1);
  w.rebuildPairs();
  std::vector<bool> rows;
  // Row 0 is both marked and fixed and row 97 is marked; 63 and 64 are neighbours across a
  // multiple of 64, and 4998 and 4999 close the pool.
  for (int i : {0, 1, 63, 64, 97, 2500, 4998, 4999}) {
    Particle& p = w.particles[i];
    for (int j = 0; j < kMaxParticles; ++j) {
      Particle& q = w.particles[j];
      bool pq, qp;
      if (i == j) continue;
      // The creation rules for this pair with the current state.
      if (isMarked(p) || isMarked(q)) {
        pq = qp = true;
      } else if (p.fixed && q.fixed) {
        pq = qp = false;
      } else if (w.findSpring(&p, &q) != nullptr) {
        pq = qp = false;
      } else if (p.spawnCheck && q.spawnCheck) {
        float dx = p.spawnPosition.x - q.spawnPosition.x;
        float dy = p.spawnPosition.y - q.spawnPosition.y;
        float dz = p.spawnPosition.z - q.spawnPosition.z;
        bool close = dx * dx + dy * dy + dz * dz < 100.0f;
        // One fixed particle sets both directions; otherwise the lower index owns the pair. For 63
        // and 64, both moving and not close, pq is true and qp false.
        pq = !close && (p.fixed || q.fixed || i < j);
        qp = !close && (p.fixed || q.fixed || j < i);
      } else {
        pq = p.fixed || q.fixed || i < j;
        qp = p.fixed || q.fixed || j < i;
      }
      ASSERT_EQ(bit(&p, &q), pq) << i << "," << j;
      ASSERT_EQ(bit(&q, &p), qp) << i << "," << j;
    }
  }
}

TEST_F(PairTableTest, FlagsSetAfterCreationAreNotFollowed) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(50, 0, 0);
  a->fixed = 1;
  b->fixed = 1;
  // The bits still say what held at creation, when both were moving; the rebuild reads the flags
  // as they are now and clears the pair.
  EXPECT_TRUE(bit(a, b));
  EXPECT_FALSE(bit(b, a));
  w.rebuildPairs();
  EXPECT_FALSE(bit(a, b));
}

namespace {

// The table rows in use, to see whether the reference update changes them.
std::vector<std::uint64_t> usedRows(const World& w) {
  // Rounded up to whole words: 190 particles take 950000 bits, which is 14843.75 words, so 14844
  // are copied.
  const std::int64_t bits = std::int64_t{w.particleCount} * kMaxParticles;
  return std::vector<std::uint64_t>(w.pairTable.words, w.pairTable.words + (bits + 63) / 64);
}

}  // namespace

// Every particle of mixed scenes updated in turn, the first and last of a
// word among them: the reference, run right after, finds nothing to change.
TEST_F(PairTableTest, UpdateWritesTheBitsOfTheBitByBitReference) {
  for (unsigned seed : {4u, 5u}) {
    w.init(1000, 1000, 1000, 10, 10, 10);
    buildMixedScene(w, seed, 190);
    std::mt19937 rng(seed);
    for (int k = 0; k < 80; ++k) {
      Particle* p = &w.particles[k < 4 ? (k * 63) % w.particleCount : rng() % w.particleCount];
      p->fixed = rng() % 3 == 0;
      w.updatePairs(p);
      // The copy has to be taken before the reference runs, since that writes into the same table.
      const std::vector<std::uint64_t> written = usedRows(w);
      referenceUpdatePairs(w, p);
      ASSERT_TRUE(written == usedRows(w)) << "seed " << seed << " particle " << p->index;
    }
  }
}

// Creations with the flag cache open, each particle's flags changed after its
// creation as the cache allows, among marked, fixed and spawn-checked ones,
// with spawn positions in the grid, far out of it and not finite.
TEST_F(PairTableTest, CachedCreationWritesTheBitsOfTheBitByBitReference) {
  buildMixedScene(w, 6, 120);
  w.particles[5].spawnPosition = Vec3{std::numeric_limits<float>::quiet_NaN(), 0, 0};
  // The square of 3e20 overflows a float to infinity, so against a particle near the origin the
  // distance is not below the limit.
  w.particles[6].spawnPosition = Vec3{3e20f, 0, 0};
  w.particles[7].spawnPosition = Vec3{16777216.0f, 0, 0};
  for (int i : {5, 6, 7}) w.particles[i].spawnCheck = 1;
  PairFlagCache cache(w);
  std::mt19937 rng(6);
  std::uniform_real_distribution<float> coordinate(0.0f, 60.0f);
  for (int k = 0; k < 150; ++k) {
    const std::uint8_t spawn = rng() % 4 != 0;
    const Color3 color = rng() % 11 == 0 ? kMarked : Color3{1, 0, 0};
    Vec3 at{coordinate(rng), coordinate(rng), coordinate(rng)};
    // Floats just below 2^24 are 1 apart, so this position is exactly 4 from particle 7 and counts
    // as close when the spawn check is drawn.
    if (k == 40) at = Vec3{16777216.0f - 4.0f, 0, 0};
    // The same position as particle 6: the differences are zero and nothing overflows, so the two
    // are close if this one has the check.
    if (k == 41) at = Vec3{3e20f, 0, 0};
    Particle* p = w.createParticle(at.x, at.y, at.z, 0, color, 20, 1, spawn);
    const std::vector<std::uint64_t> written = usedRows(w);
    referenceUpdatePairs(w, p);
    ASSERT_TRUE(written == usedRows(w)) << "creation " << k;
    p->fixed = rng() % 2;
    if (rng() % 5 == 0) w.createSpring(p, &w.particles[rng() % w.particleCount], 5, 4, 8, 1, 1);
  }
  // The cache must still be the one the world uses, otherwise later creations would have gone
  // round it.
  EXPECT_EQ(w.pairFlags, &cache);
}
