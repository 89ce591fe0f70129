#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "world/scene.h"
#include "world/world.h"

// Each test gets its own world and scene on the heap (the world is about
// 90 MB), initialised as the program's globals are.
class WorldTest : public ::testing::Test {
 protected:
  std::unique_ptr<World> owned = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& w = *owned;
  Scene& sc = *ownedScene;

  // A spring with the placement values: rest = distance, invisible.
  Spring* tie(Particle* a, Particle* b, float rest = 10.0f, float breakLength = 12.0f) {
    return w.createSpring(a, b, rest, 0.8f * rest, breakLength, 1.0f, 1.0f);
  }
  bool bit(const Particle* p, const Particle* q) const {
    return w.pairTable.get(World::pairBit(*p, *q));
  }
  SkinTriangle* triangle(Particle* a, Particle* b, Particle* c) {
    Particle* corners[3] = {a, b, c};
    const float st[3] = {0.0f, 0.5f, 1.0f};
    return sc.addTriangle(corners, st, st);
  }
};
