#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sdl_platform.h"
#include "world/scene.h"
#include "world/world.h"

// One 640 x 480 double-buffered window with a 16-bit depth buffer for the
// whole binary, set up as the program sets up its view; each test has a world
// and scene of its own.
class GlTest : public ::testing::Test {
 public:
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 480;

  static void SetUpTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  struct Pixel {
    std::uint8_t r, g, b;
  };
  // The back buffer as drawn, y counted from the top of the view.
  struct Frame {
    std::vector<std::uint8_t> rgb;  // bottom row first, as GL reads it
    Pixel at(int x, int yFromTop) const;
  };
  static Frame readFrame();

  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  // What the texture uploads show a refusal through, as the program's.
  SdlMessageBoxes messages;
};
