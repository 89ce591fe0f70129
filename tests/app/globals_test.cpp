/*
 * Checks that the global objects already hold their starting values when a test runs: numbered
 * particles and triangles, no log attached.
 */
#include "app/globals.h"

#include <gtest/gtest.h>

TEST(GlobalsTest, WorldAndSceneAreInitialisedBeforeMain) {
  EXPECT_EQ(world.extent.y, 1000.0f);
  EXPECT_EQ(world.particles[4999].index, 4999);
  EXPECT_EQ(world.grid.head(0), -1);
  EXPECT_EQ(scene.triangles[49999].index, 49999);
  EXPECT_EQ(scene.drawAxes, 1);
  EXPECT_EQ(currentModel.vertexCount, 0);
  EXPECT_FALSE(logStream.attached());
  EXPECT_EQ(debugFile, nullptr);
  EXPECT_EQ(world.diagnostics, nullptr);
}
