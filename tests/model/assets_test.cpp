/*
 * Generates the model files on disk, reads them back and places them into an emptied world,
 * checking sizes, texture use and particle budgets on the way. The first test walks a table of
 * expected limits and gathers facts across the models, which it judges only after the loop. The
 * second writes the output twice into separate folders and compares the files byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "bodies/body.h"
#include "model/model.h"
#include "model/placement.h"
#include "tests/model/model_fixture.h"
#include "tests/model/world_checks.h"
#include "tools/assets/models.h"
#include "world/scene.h"

namespace {

using ModelAssets = PlacementFixture;

// Heights are in model units from the floor, and maxParticles bounds the whole world after
// placement, not just the vertex count.
struct Expected {
  const char* name;
  float minHeight, maxHeight;
  int maxParticles;
};

constexpr Expected kAssets[] = {
    {"gman", 150, 180, 1400},
    {"character", 150, 180, 1400},
    {"Blue", 20, 80, 700},
    {"Green", 20, 80, 700},
};

// Generates the models, reads each with recording texture uploads and places
// it into a fresh world: the start-up scene needs room left after them.
TEST_F(ModelAssets, ReadAndPlaceWithinLimits) {
  ASSERT_TRUE(writeModels(dir_.string()));
  // These three collect over the whole table, because no single model has to show each feature by
  // itself.
  std::set<std::string> kinds;
  bool twoGroupsTwoMaterials = false;
  bool dotBackslash = false;
  for (const Expected& e : kAssets) {
    SCOPED_TRACE(e.name);
    // Drops the previous model's uploads, so the count below can be compared with this model's
    // materials alone.
    uploads().clear();
    Model model;
    // Read through the relative path the program uses.
    ASSERT_TRUE(model.read((std::string("data/model/") + e.name + ".ms3d").c_str(), textures));
    ASSERT_GT(model.vertexCount, 0);
    // Starting values far outside the expected heights, so the first vertex replaces both.
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < model.vertexCount; ++i) {
      low = std::min(low, model.vertices[i].position.y);
      high = std::max(high, model.vertices[i].position.y);
    }
    EXPECT_EQ(low, 0.0f);  // standing on the floor
    EXPECT_GE(high, e.minHeight);
    EXPECT_LE(high, e.maxHeight);
    for (int t = 0; t < model.triangleCount; ++t)
      for (int c = 0; c < 3; ++c) {
        EXPECT_GE(model.triangles[t].texS[c], 0.0f);
        EXPECT_LE(model.triangles[t].texS[c], 1.0f);
        EXPECT_GE(model.triangles[t].texT[c], 0.0f);
        EXPECT_LE(model.triangles[t].texT[c], 1.0f);
      }
    // Every material names a texture that exists, opened through its loader.
    ASSERT_EQ(static_cast<int>(uploads().size()), model.materialCount);
    for (const Upload& u : uploads()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(u.path)) << u.path;
      EXPECT_GT(std::filesystem::file_size(u.path), 0u);
      kinds.insert(kindOf(u));
    }
    for (int m = 0; m < model.materialCount; ++m) {
      EXPECT_NE(model.materials[m].textureId, 0u);
      // Notes whether some material path is written with a backslash, which the file check above
      // then shows was opened under a usable path.
      dotBackslash |= std::string(model.materials[m].texturePath).find('\\') != std::string::npos;
    }
    std::set<int> used;
    for (int g = 0; g < model.groupCount; ++g) {
      EXPECT_GT(model.groups[g].triangleCount, 0);
      used.insert(model.groups[g].materialIndex);
    }
    // Both conditions must hold in the same model: two groups that share one material do not
    // count.
    twoGroupsTwoMaterials |= model.groupCount >= 2 && used.size() >= 2;

    // Empties the world for each model, so the particle limit applies to one model at a time.
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    Body* body = placeModelInNewBody(world, scene, logStream, model, 500, 0, 500);
    ASSERT_NE(body, nullptr);
    EXPECT_LE(world.particleCount, e.maxParticles);
    // The model's body is the only thing in the world, so its counts must equal the world's
    // totals.
    EXPECT_EQ(body->particleCount, world.particleCount);
    EXPECT_EQ(body->springCount, world.springCount);
    EXPECT_EQ(scene.groupCount, model.groupCount);
    // Placement leaves particles fixed, so a model hangs where it was put until it is released.
    for (int i = 0; i < world.particleCount; ++i) EXPECT_EQ(world.particles[i].fixed, 1);
    expectConsistent(world, scene);
    std::printf("%s: %d vertices, %d triangles -> %d particles, %d springs, %d skin triangles\n",
                e.name, model.vertexCount, model.triangleCount, world.particleCount,
                world.springCount, scene.triangleCount);
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"bmp", "jpeg", "tga"}));
  EXPECT_TRUE(twoGroupsTwoMaterials);
  EXPECT_TRUE(dotBackslash);
}

TEST_F(ModelAssets, OutputIsDeterministic) {
  // Writing fails while the target folders are missing, since writeModels does not create them.
  ASSERT_TRUE(writeModels((dir_ / "a").string()) == false);  // folders must exist first
  for (const char* sub : {"a/data/model", "b/data/model"})
    std::filesystem::create_directories(dir_ / sub);
  ASSERT_TRUE(writeModels((dir_ / "a").string()));
  ASSERT_TRUE(writeModels((dir_ / "b").string()));
  int files = 0;
  // Walks the first folder and looks up the same file name in the second, so a file missing there
  // shows up as a difference.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "a/data/model")) {
    const auto other = dir_ / "b/data/model" / entry.path().filename();
    EXPECT_EQ(readFile(entry.path().string()), readFile(other.string())) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 9);
}

}  // namespace
