#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/input_state.h"
#include "world/scene.h"
#include "world/world.h"

// A window stand-in: the cursor stays where it was put or warped to.
class ScriptedSeam final : public ViewSeam {
 public:
  Viewport view{0, 0, 640, 480};
  int cursorX = 320;
  int cursorY = 240;
  int warps = 0;

  Viewport viewport() override { return view; }
  void cursorPosition(int& x, int& y) override {
    x = cursorX;
    y = cursorY;
  }
  void warpCursor(int x, int y) override {
    cursorX = x;
    cursorY = y;
    ++warps;
  }
};

// A world and scene of the test's own (on the heap: the world is about 89 MB),
// no keys or buttons down, the scripted seam installed. SetUp starts the
// world afresh, so a test may call it again to begin over.
class BodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.init(1000.0f, 1000.0f, 1000.0f, 10.0f, 10.0f, 10.0f);
    std::memset(KeyState, 0, sizeof KeyState);
    std::memset(MouseButtons, 0, sizeof MouseButtons);
    installViewSeam(&seam);
  }
  void TearDown() override {
    installViewSeam(nullptr);
    std::memset(KeyState, 0, sizeof KeyState);
    std::memset(MouseButtons, 0, sizeof MouseButtons);
  }

  void steps(int n) {
    for (int i = 0; i < n; ++i) world.step();
  }

  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  ScriptedSeam seam;
};
