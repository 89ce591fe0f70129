// Placement against the first implementation kept in the tests: the same
// particles, springs, skin triangles and pair bits, in the same order.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bodies/body.h"
#include "model/placement.h"
#include "tests/model/model_builder.h"
#include "tests/model/model_fixture.h"
#include "tests/model/placement_reference.h"
#include "tests/model/world_state.h"

namespace {

class PlacementExact : public PlacementFixture {
 protected:
  std::unique_ptr<World> referenceWorld = std::make_unique<World>();
  std::unique_ptr<Scene> referenceScene = std::make_unique<Scene>();
  Body body, referenceBody;

  // Prepares both worlds alike, places the model at (x, y, z) in each, one
  // way each, and compares everything.
  template <typename Prepare>
  void expectSamePlacement(const Model& model, float x, float y, float z, Prepare prepare,
                           int times = 1) {
    prepare(world);
    prepare(*referenceWorld);
    for (int k = 0; k < times; ++k) {
      placeModel(world, scene, logStream, model, x, y, z, &body);
      referencePlaceModel(*referenceWorld, *referenceScene, model, x, y, z, &referenceBody);
    }
    EXPECT_GT(world.particleCount, model.vertexCount);
    EXPECT_EQ(world.particleCount, referenceWorld->particleCount);
    EXPECT_EQ(scene.triangleCount, referenceScene->triangleCount);
    EXPECT_EQ(body.particleCount, referenceBody.particleCount);
    EXPECT_EQ(body.springCount, referenceBody.springCount);
    EXPECT_TRUE(worldState(world, scene) == worldState(*referenceWorld, *referenceScene));
  }
};

// Random triangles over few vertices in a box of 60: long edges cut many
// times, edges shared by several triangles.
void randomModel(Model& model, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> in(0.0f, 60.0f);
  std::vector<Vec3> vertices;
  for (int i = 0; i < 24; ++i) vertices.push_back({in(random), in(random), in(random)});
  std::vector<MeshTriangle> triangles;
  std::vector<int> first, second;
  for (int i = 0; i < 40; ++i) {
    const int a = static_cast<int>(random() % 24);
    const int b = (a + 1 + static_cast<int>(random() % 23)) % 24;
    int c = static_cast<int>(random() % 24);
    if (c == a || c == b) c = (std::max(a, b) + 1) % 24 == std::min(a, b) ? 23 : (c + 1) % 24;
    triangles.push_back({{a, b, c}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 1.0f}});
    (i % 3 ? first : second).push_back(i);
  }
  fillModel(model, vertices, triangles, {first, second});
}

TEST_F(PlacementExact, CorpusTwoSpheres) {
  const std::filesystem::path path =
      std::filesystem::path(VARDELIX_SHARED_DIR) / "corpus" / "ms3d" / "twospheres.ms3d";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
  Model model;
  ASSERT_TRUE(model.read(path.string().c_str(), textures));
  expectSamePlacement(model, 200, 100, 200, [](World&) {});
  EXPECT_EQ(world.particleCount, 3924);
}

TEST_F(PlacementExact, RandomModelsIntoAnEmptyWorld) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    world.init(1000, 1000, 1000, 10, 10, 10);
    referenceWorld->init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    referenceScene->init();
    Model model;
    randomModel(model, seed);
    expectSamePlacement(model, 100, 100, 100, [](World&) {});
  }
}

// Placed twice at one spot (the second finds the first one's cut points and
// springs) into a world already holding marked, fixed and spawn-checked
// particles near the model, some at its cut points.
TEST_F(PlacementExact, IntoAWorldWithNeighboursAndTwice) {
  Model model;
  randomModel(model, 4);
  expectSamePlacement(
      model, 100, 100, 100,
      [](World& w) {
        std::mt19937 random(9);
        std::uniform_real_distribution<float> in(95.0f, 165.0f);
        for (int i = 0; i < 300; ++i) {
          const int kind = static_cast<int>(random() % 4);
          Color3 color{0.0f, kind == 0 ? markerGreen : 1.0f, 0.0f};
          Particle* p = w.createParticle(in(random), in(random), in(random), 1, color, 10, 0,
                                         kind == 2 ? 1 : 0);
          if (kind == 1) p->fixed = 1;
          if (i % 7 == 0 && i > 0) w.createSpring(p, &w.particles[i - 1], 5, 4, 8, 1, 1);
        }
      },
      2);
}

// A listed spring whose second end lies past the particles in use, as a
// snapshot can leave one: the creation at that slot looks for springs below
// it.
TEST_F(PlacementExact, WithASpringListedToASlotNotInUse) {
  Model model;
  randomModel(model, 5);
  expectSamePlacement(model, 100, 100, 100, [](World& w) {
    for (int i = 0; i < 60; ++i) w.createParticle(500.0f + 20.0f * i, 500, 500);
    w.createSpring(&w.particles[3], &w.particles[40], 20, 12, 31, 1, 1);
    w.particleCount = 10;
    w.rebuildPairs();
  });
}

}  // namespace
