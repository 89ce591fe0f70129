#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "model/builders.h"
#include "model/neighbour_candidates.h"
#include "tests/model/link_neighbours_reference.h"
#include "tests/model/world_state.h"
#include "world/lattice.h"

namespace {

// The list as first written: appended in order, a full one replacing its
// first farthest entry, then a whole selection sort.
std::vector<Candidate> referenceOrder(const std::vector<Candidate>& offered) {
  std::vector<Candidate> list;
  for (const Candidate& c : offered) {
    if (list.size() < CandidateList::kCapacity) {
      list.push_back(c);
      continue;
    }
    std::size_t farthest = 0;
    for (std::size_t m = 1; m < list.size(); ++m)
      if (list[m].distance > list[farthest].distance) farthest = m;
    if (c.distance < list[farthest].distance) list[farthest] = c;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    float smallest = 999999999999.0f;
    std::size_t at = i;
    for (std::size_t m = i; m < list.size(); ++m)
      if (list[m].distance < smallest) {
        smallest = list[m].distance;
        at = m;
      }
    std::swap(list[i], list[at]);
  }
  return list;
}

// Lists short and long, below and past the capacity, with distances drawn
// from a few values (ties everywhere, at the top too) or from many.
TEST(CandidateList, PlacesTheNearestAndTheLastTwoAsTheSelectionSortDoes) {
  std::mt19937 random(11);
  static CandidateList list;
  for (int trial = 0; trial < 600; ++trial) {
    const int offers =
        trial % 3 == 0 ? static_cast<int>(random() % 40) : static_cast<int>(random() % 1500);
    const int values = 1 + static_cast<int>(random() % (trial % 2 ? 6 : 5000));
    std::vector<Candidate> offered;
    std::vector<float> squares;
    for (int i = 0; i < offers; ++i) {
      // Squares one unit in the last place apart often share a root.
      const float step = trial % 4 < 2 ? 2.98023224e-8f : 4e-7f;
      squares.push_back(0.25f + static_cast<float>(random() % values) * step);
      offered.push_back(Candidate{i, std::sqrt(squares.back())});
    }
    for (int nearest : {4, 5}) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " nearest " << nearest);
      list.clear();
      for (std::size_t i = 0; i < offered.size(); ++i) list.offer(offered[i].index, squares[i]);
      list.order(nearest);
      const std::vector<Candidate> expected = referenceOrder(offered);
      const int k = static_cast<int>(expected.size());
      ASSERT_EQ(list.size(), k);
      for (int m = 0; m < k; ++m) {
        if (m >= nearest && m < k - 2) continue;
        ASSERT_EQ(list[m].index, expected[m].index) << m;
        ASSERT_EQ(list[m].distance, expected[m].distance) << m;
      }
    }
  }
}

class LinkNeighbours : public ::testing::Test {
 protected:
  std::unique_ptr<World> fastWorld = std::make_unique<World>();
  std::unique_ptr<World> referenceWorld = std::make_unique<World>();
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();

  // Builds the same scene in both worlds, links one each way and compares
  // every record, list and pair bit.
  template <typename Build>
  void expectSameAsReference(Build build) {
    build(*fastWorld);
    build(*referenceWorld);
    linkNeighbours(*fastWorld);
    linkNeighboursReference(*referenceWorld);
    EXPECT_GT(fastWorld->springCount, 0);
    EXPECT_EQ(fastWorld->springCount, referenceWorld->springCount);
    EXPECT_TRUE(worldState(*fastWorld, *scene) == worldState(*referenceWorld, *scene));
  }
};

// The simulator's lattice without its springs: 18 neighbours each, six at 7
// and twelve tied at the face diagonal.
TEST_F(LinkNeighbours, Lattice) {
  expectSameAsReference([](World& w) {
    for (int k = 0; k < kLatticeSide; ++k)
      for (int j = 0; j < kLatticeSide; ++j)
        for (int i = 0; i < kLatticeSide; ++i)
          w.createParticle(444.0f + kLatticeSpacing * static_cast<float>(i),
                           6.0f + kLatticeSpacing * static_cast<float>(j),
                           444.0f + kLatticeSpacing * static_cast<float>(k));
  });
  EXPECT_EQ(fastWorld->particleCount, 4913);
}

// Every pair nearer than 10: each list overflows and keeps replacing.
TEST_F(LinkNeighbours, DenseCube) {
  expectSameAsReference([](World& w) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> in(0.0f, 5.0f);
    for (int i = 0; i < 620; ++i) {
      Particle* p = w.createParticle(500 + in(random), 500 + in(random), 500 + in(random));
      if (i % 3 == 0) p->color.red = 1.0f;
    }
  });
}

// Whole-number positions give many equal distances, repeated positions give
// pairs at distance 0, and a few springs are there before linking. Red 1 and
// 0.5 change the number of links and their colour.
TEST_F(LinkNeighbours, RandomScenesWithTies) {
  for (int seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE(seed);
    fastWorld->init(1000, 1000, 1000, 10, 10, 10);
    referenceWorld->init(1000, 1000, 1000, 10, 10, 10);
    expectSameAsReference([seed](World& w) {
      std::mt19937 random(seed);
      const int side = 6 + 4 * (seed % 3);
      const int count = seed % 2 ? 900 : 300;
      for (int i = 0; i < count; ++i) {
        Particle* p = w.createParticle(static_cast<float>(100 + random() % side),
                                       static_cast<float>(100 + random() % side),
                                       static_cast<float>(100 + random() % (2 * side)));
        const int colour = static_cast<int>(random() % 4);
        if (colour == 1) p->color.red = 1.0f;
        if (colour == 2) p->color.red = 0.5f;
      }
      for (int i = 0; i + 7 < count; i += 9)
        w.createSpring(&w.particles[i], &w.particles[i + 7], 1, 1, 2, 1, 1);
    });
  }
}

// Particles far out of the box, at coordinates too large to file, not
// finite, and on both sides of the filing limit within 10 of each other.
TEST_F(LinkNeighbours, PositionsOutsideTheCubes) {
  expectSameAsReference([](World& w) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float points[][3] = {{-20, 5, 5},   {-26, 5, 5}, {-31, 9, 5}, {3e30f, 0, 0},
                               {3e30f, 0, 0}, {nan, 0, 0}, {inf, 0, 0}, {inf, 0, 0},
                               {0, -inf, 5},  {1, 1, 1},   {1, 1, 1},   {1, nan, 1}};
    for (const auto& c : points) w.createParticle(c[0], c[1], c[2]);
    for (float big : {8388608.0f, 16777216.0f, 33554432.0f}) {
      w.createParticle(big - 4, 0, 0);
      w.createParticle(big + 2, 0, 0);
      w.createParticle(big, 3, 0);
      w.createParticle(-big - 2, 1, 1);
      w.createParticle(-big + 4, 1, 1);
      w.createParticle(5, big - 3, 1);
      w.createParticle(5, big + 3, 1);
    }
  });
}

}  // namespace
