/*
 * Checks what init leaves behind in a world: default constants, empty pools, a cleared grid and
 * pair table, and cell sizes per axis. The fixture's world is read as it comes, then initialised
 * again after particles and a spring were made, then given cells of three different sizes.
 */
#include "world_fixture.h"

using InitTest = WorldTest;

TEST_F(InitTest, EverySlotHoldsItsDefaultsAndIndex) {
  EXPECT_EQ(w.particleCount, 0);
  EXPECT_EQ(w.springCount, 0);
  EXPECT_EQ(w.bodyCount, 0);
  EXPECT_EQ(w.extent.x, 1000.0f);
  EXPECT_EQ(w.inverseCellSize.y, 0.1f);
  EXPECT_EQ(w.gravity, -0.1f);
  EXPECT_EQ(w.timeStep, 0.05f);
  EXPECT_EQ(w.contactDistance, 10.0f);
  EXPECT_EQ(w.contactStiffness, 1.1f);
  EXPECT_EQ(w.damping, 0.998f);
  // The samples take in both ends of the pool, where a loop bound that is off by one would show.
  for (int i : {0, 1, 2500, kMaxParticles - 1}) {
    const Particle& p = w.particles[i];
    EXPECT_EQ(p.index, i);
    EXPECT_EQ(p.active, 0);
    EXPECT_EQ(p.cell[0], -1);
    EXPECT_EQ(p.cell[2], -1);
    EXPECT_EQ(p.nextInCell, -1);
    EXPECT_EQ(p.impulseWeight, 0.05f);
    EXPECT_EQ(p.color.green, 1.0f);
  }
  for (int i : {0, 7, kMaxSprings - 1}) {
    EXPECT_EQ(w.springs[i].index, i);
    EXPECT_EQ(w.springs[i].active, 0);
    EXPECT_EQ(w.springs[i].breakLength, 12.0f);
  }
  for (std::int64_t b : {std::int64_t{0}, PairTable::kBits / 2, PairTable::kBits - 1})
    EXPECT_FALSE(w.pairTable.get(b));
  for (int c : {0, kGridCells / 2, kGridCells - 1}) EXPECT_EQ(w.grid.head(c), -1);
}

TEST_F(InitTest, ReinitialisingClearsWhatCreationAndBreakingLeft) {
  Particle* a = w.createParticle(1, 2, 3);
  Particle* b = w.createParticle(5, 2, 3);
  tie(a, b);
  w.init(1000, 1000, 1000, 10, 10, 10);
  EXPECT_EQ(w.particleCount, 0);
  EXPECT_EQ(w.particles[0].springsAsFirstCount, 0);
  EXPECT_EQ(w.particles[0].active, 0);
  EXPECT_EQ(w.springs[0].active, 0);
  EXPECT_EQ(w.grid.head((2 * kGridY + 1) * kGridZ + 1), -1);
  EXPECT_FALSE(bit(a, b));
}

TEST_F(InitTest, CellSizesActPerAxis) {
  w.init(1000, 1000, 1000, 20, 10, 5);
  EXPECT_EQ(w.inverseCellSize.x, 0.05f);
  EXPECT_EQ(w.inverseCellSize.y, 0.1f);
  EXPECT_EQ(w.inverseCellSize.z, 0.2f);
  EXPECT_EQ(w.cellSize.x, 20.0f);
  // One coordinate on all axes gives three cells, because the number is coordinate times inverse
  // size, cut to an integer, plus one: 2.25 gives 3, 4.5 gives 5 and 9 gives 10.
  Particle* p = w.createParticle(45, 45, 45);
  EXPECT_EQ(p->cell[0], 3);
  EXPECT_EQ(p->cell[1], 5);
  EXPECT_EQ(p->cell[2], 10);
}
