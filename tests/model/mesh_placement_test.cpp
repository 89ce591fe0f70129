#include "model/mesh_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bodies/body.h"
#include "model/mesh_import.h"
#include "model/placement.h"
#include "tests/model/mesh_files.h"
#include "tests/model/model_builder.h"
#include "tests/model/model_fixture.h"
#include "tests/model/world_checks.h"
#include "world/diagnostics.h"
#include "world/scene.h"

namespace {

class MeshPlacement : public PlacementFixture {
 protected:
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
};

struct Totals {
  int particles, springs, triangles, groups, bodies;
  bool operator==(const Totals&) const = default;
};
Totals totals(const World& world, const Scene& scene) {
  return {world.particleCount, world.springCount, scene.triangleCount, scene.groupCount,
          world.bodyCount};
}

// At 120 units the cube's faces are cut down to edges of 10 or less; the
// count placement promises is what it then makes. (At the full figure height
// a cube, all surface, needs more particles than the pool holds.)
TEST_F(MeshPlacement, CountsAreWhatPlacementMakes) {
  writeObjCube(at("cube.obj"));
  Model model;
  const MeshImportResult r = convertMesh(at("cube.obj").c_str(), 120.0f, model);
  ASSERT_TRUE(r.ok) << r.error;
  world.createParticle(10, 10, 10);  // counts start from a world that is not empty
  const Totals before = totals(world, scene);
  const PlacementCounts counts = placementCounts(world, scene, model, 500, 100, 500);
  EXPECT_TRUE(counts.complete);
  EXPECT_GT(counts.particles, 8);  // cut points too
  EXPECT_EQ(totals(world, scene), before);

  std::string refusal;
  Body* body = placeMesh(world, scene, logStream, model, 500, 100, 500, refusal);
  ASSERT_NE(body, nullptr) << refusal;
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(world.particleCount - before.particles, counts.particles);
  EXPECT_EQ(world.springCount - before.springs, counts.springs);
  EXPECT_EQ(scene.triangleCount - before.triangles, counts.skinTriangles);
  EXPECT_EQ(scene.groupCount - before.groups, counts.textureGroups);
  EXPECT_EQ(body->particleCount, counts.particles);
  // The feet stand at the height it was placed at.
  float lowest = 1e9f, highest = -1e9f;
  for (int i = before.particles; i < world.particleCount; ++i) {
    lowest = std::min(lowest, world.particles[i].position.y);
    highest = std::max(highest, world.particles[i].position.y);
  }
  EXPECT_EQ(lowest, 100.0f);
  EXPECT_EQ(highest, 220.0f);
  expectConsistent(world, scene);
}

// A mesh that needs more of a pool than is free is refused whole, and the
// refusal names the pool and the figures.
TEST_F(MeshPlacement, TooBigIsRefusedWithTheFigures) {
  writeBinaryStl(at("ball.stl"), sphere(1.0f, 5, 8));
  Model model;
  const MeshImportResult r = convertMesh(at("ball.stl").c_str(), 10.0f, model);
  ASSERT_TRUE(r.ok) << r.error;
  while (world.particleCount < kMaxParticles - 10)
    world.createParticle(1.0f + world.particleCount % 900, 1.0f + world.particleCount / 900, 1);
  const Totals before = totals(world, scene);

  std::string refusal;
  EXPECT_EQ(placeMesh(world, scene, logStream, model, 500, 100, 500, refusal), nullptr);
  EXPECT_EQ(totals(world, scene), before);
  EXPECT_EQ(refusal,
            "the mesh is too big to place: it needs 42 particles where 10 of 5000 are free (32 "
            "too many); a smaller scale makes fewer particles");
  EXPECT_NE(readFile("data/placementTest.txt").find("placement refused"), std::string::npos);
  EXPECT_EQ(meshPlacementRefusal(world, scene, model, 500, 100, 500), refusal);
}

TEST_F(MeshPlacement, RefusalsOtherThanAPool) {
  Model model;
  fillModel(model, {{0, 0, 0}, {8, 0, 0}, {4, 0, 7}}, {{{0, 1, 2}}}, {{0}});
  std::vector<std::unique_ptr<Body>> bodies;
  for (int i = 0; i < kMaxBodies; ++i) {
    bodies.push_back(std::make_unique<Body>());
    world.registerBody(bodies.back().get());
  }
  const Totals before = totals(world, scene);
  std::string refusal;
  EXPECT_EQ(placeMesh(world, scene, logStream, model, 500, 100, 500, refusal), nullptr);
  EXPECT_EQ(refusal, "the mesh cannot be placed: all 300 bodies are in use");
  EXPECT_EQ(totals(world, scene), before);

  // A fan of 201 triangles around one corner overfills that particle's list:
  // not a pool, so no figures and no word about the scale.
  world.init(1000, 1000, 1000, 10, 10, 10);
  std::vector<Vec3> vertices{{0, 0, 0}};
  std::vector<MeshTriangle> fan;
  std::vector<int> group;
  for (int i = 0; i <= 201; ++i)
    vertices.push_back({5.0f * std::cos(i * 0.01f), 5.0f * std::sin(i * 0.01f), 0});
  for (int i = 1; i <= 201; ++i) {
    fan.push_back({{0, i, i + 1}});
    group.push_back(i - 1);
  }
  fillModel(model, vertices, fan, {group});
  refusal = meshPlacementRefusal(world, scene, model, 500, 100, 500);
  EXPECT_EQ(refusal.rfind("the mesh cannot be placed: a particle would hold more than 200", 0), 0u)
      << refusal;
}

// Past the enlarged pools the count stops and says "more than".
TEST_F(MeshPlacement, HopelessMeshIsCountedOnlySoFar) {
  std::vector<Vec3> vertices;
  for (int i = 0; i < PlacementCounts::kPoolScale * kMaxParticles + 5; ++i)
    vertices.push_back({1.0f + i % 997, 1.0f + (i / 997) % 997, 1.0f + i / (997 * 997)});
  Model model;
  fillModel(model, vertices, {{{0, 1, 2}}}, {{0}});
  const PlacementCounts counts = placementCounts(world, scene, model, 0, 0, 0);
  EXPECT_FALSE(counts.complete);
  EXPECT_EQ(counts.particles, PlacementCounts::kPoolScale * kMaxParticles);
  const std::string refusal = meshPlacementRefusal(world, scene, model, 0, 0, 0);
  EXPECT_EQ(refusal.rfind("the mesh is too big to place: it needs more than 80000 particles where "
                          "5000 of 5000 are free (over 75000 too many)",
                          0),
            0u)
      << refusal;
}

}  // namespace
