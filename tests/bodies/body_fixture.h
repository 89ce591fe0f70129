#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/input_state.h"
#include "tests/platform/scripted_platform.h"
#include "world/scene.h"
#include "world/world.h"

// A world and scene of the test's own (on the heap: the world is about 89 MB);
// the bodies get their own key and button tables, none down, and a scripted
// cursor over a 640 x 480 view. SetUp starts the world afresh, so a test may
// call it again to begin over.
class BodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.init(1000.0f, 1000.0f, 1000.0f, 10.0f, 10.0f, 10.0f);
    std::memset(keys, 0, sizeof keys);
    std::memset(buttons, 0, sizeof buttons);
  }

  void steps(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }

  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  std::uint8_t keys[256] = {};
  std::uint8_t buttons[2] = {};
  InputState input{keys, buttons};
  ScriptedCursor cursor;
};
