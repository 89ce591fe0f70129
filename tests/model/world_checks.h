/*
 * Walks particles, springs and skin triangles in turn with gtest checks, following each stored
 * pointer back to the record that should name it.
 */
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "world/scene.h"
#include "world/world.h"

// Every spring joins a distinct pair and is listed by both ends; every skin
// triangle lists the springs joining its corners and is listed by them.
inline void expectConsistent(World& world, const Scene& scene) {
  for (int i = 0; i < world.particleCount; ++i) {
    const Particle& p = world.particles[i];
    // Asserted rather than expected, since a failure returns from here before the loops below
    // index past a list's capacity.
    ASSERT_LE(p.springsAsFirstCount, kSpringListCapacity);
    ASSERT_LE(p.springsAsSecondCount, kSpringListCapacity);
    EXPECT_EQ(p.springCount, p.springsAsFirstCount + p.springsAsSecondCount);
    for (int k = 0; k < p.springsAsFirstCount; ++k) EXPECT_EQ(p.springsAsFirst[k]->first, &p);
    for (int k = 0; k < p.springsAsSecondCount; ++k) EXPECT_EQ(p.springsAsSecond[k]->second, &p);
  }
  std::set<std::pair<int, int>> pairs;
  for (int i = 0; i < world.springCount; ++i) {
    const Spring& s = world.springs[i];
    // The set holds ordered pairs, so the index check below is needed too: (3, 5) and (5, 3) would
    // both go in.
    EXPECT_TRUE(pairs.emplace(s.first->index, s.second->index).second) << "duplicate spring " << i;
    EXPECT_LE(s.first->index, s.second->index);
    EXPECT_LE(s.triangleCount, kTrianglesPerSpring);
  }
  for (int i = 0; i < scene.triangleCount; ++i) {
    const SkinTriangle& t = scene.triangles[i];
    for (int e = 0; e < 3; ++e) {
      Spring* edge = t.edges[e];
      ASSERT_NE(edge, nullptr) << "triangle " << i;
      // Edge e runs from corner e to the next, so edge 2 joins corners 2 and 0.
      EXPECT_EQ(edge, world.findSpring(t.corners[e], t.corners[(e + 1) % 3]));
      bool listed = false;
      for (int k = 0; k < edge->triangleCount; ++k) listed |= edge->triangles[k] == &t;
      EXPECT_TRUE(listed);
    }
  }
}
