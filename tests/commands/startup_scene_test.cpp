/*
 * Builds the start-up scene under four conditions and checks the resulting bodies, particles,
 * texture uploads and substep setting. The tests differ in what they leave on disk first: the
 * supplied models, a missing gman file, or a saved snapshot that is either read or skipped. The
 * fixture's world, scene, model and texture recorder are shared by the steps of a test, so
 * expected values are worked out with separate local objects before the build.
 */
#include "app/startup_scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/shell.h"
#include "bodies/body.h"
#include "bodies/emitter_body.h"
#include "bodies/launcher_body.h"
#include "model/model.h"
#include "tests/commands/command_fixture.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

using StartupSceneTest = CommandTest;

// Reads into a throwaway model and recorder, so the fixture's upload list stays untouched. A
// failed read gives -1, which no real vertex count can equal.
int vertexCountOf(const char* path) {
  Model model;
  ScriptedTextures textures;
  return model.read(path, textures) ? model.vertexCount : -1;
}

// The texture paths a model's read uploads.
std::vector<std::string> texturesOf(const char* path) {
  Model model;
  ScriptedTextures textures;
  model.read(path, textures);
  return textures.paths();
}

TEST_F(StartupSceneTest, BuildsLauncherEmitterAndHangingGman) {
  // Starts from a value other than the expected 3, so the check further down shows that the build
  // itself sets it.
  substepsPerFrame = 0;
  // The expected list is put together in upload order, because the comparison below is on the
  // whole sequence and not just on its contents.
  int gmanVertices = vertexCountOf("data/model/gman.ms3d");
  std::vector<std::string> expected = texturesOf("data/model/character.ms3d");
  expected.push_back("data/texture/brick.bmp");
  std::vector<std::string> gmanTextures = texturesOf("data/model/gman.ms3d");
  expected.insert(expected.end(), gmanTextures.begin(), gmanTextures.end());
  expected.push_back("data/texture/atom.tga");
  buildStartupScene(world, scene, currentModel, cursor, textures);

  ASSERT_EQ(world.bodyCount, 3);
  auto* launcher = dynamic_cast<LauncherBody*>(world.bodies[0]);
  ASSERT_NE(launcher, nullptr);
  EXPECT_NE(dynamic_cast<EmitterBody*>(world.bodies[1]), nullptr);
  // An exact type check: a dynamic_cast to Body would also accept a launcher or an emitter.
  EXPECT_EQ(typeid(*world.bodies[2]), typeid(Body));

  ASSERT_EQ(launcher->particleCount, 1);
  const Particle& player = *launcher->firstParticle;
  EXPECT_EQ(player.position.x, 200.0f);
  EXPECT_EQ(player.position.y, 1.0f);
  EXPECT_EQ(player.position.z, 500.0f);
  EXPECT_EQ(player.frictionFactor, 1.0f);
  EXPECT_EQ(player.bounceFactor, 0.0f);
  EXPECT_EQ(player.body, launcher);

  const Body& model = dynamic_cast<const Body&>(*world.bodies[2]);
  // A lower bound, since a placed body may hold more particles than the model has vertices.
  EXPECT_GE(model.particleCount, gmanVertices);
  EXPECT_EQ(currentModel.vertexCount, gmanVertices);
  // The model hangs 50 above the floor: its first particle sits at the first vertex's own height
  // plus 50.
  EXPECT_EQ(model.firstParticle->position.y, 50.0f + currentModel.vertices[0].position.y);
  EXPECT_EQ(substepsPerFrame, 3);

  // The character's textures, the floor, gman's textures, the particle sprite.
  EXPECT_EQ(textures.paths(), expected);
  const std::vector<std::uint32_t> names = textures.names();
  ASSERT_EQ(names.size(), expected.size());
  // Counting from the end, the sprite takes one place, gman's textures come before it and the
  // floor before those. With 2 gman textures and 6 names in total, the floor is at 6 - 2 - 2 = 2.
  EXPECT_EQ(scene.floorTexture, names[expected.size() - gmanTextures.size() - 2]);
  EXPECT_EQ(scene.particleTexture, names.back());
}

TEST_F(StartupSceneTest, MissingGmanPlacesTheCharacter) {
  fs::remove("data/model/gman.ms3d");
  // Counted before the build so that the fallback model has a known size to match.
  int characterVertices = vertexCountOf("data/model/character.ms3d");
  buildStartupScene(world, scene, currentModel, cursor, textures);
  ASSERT_EQ(world.bodyCount, 3);
  EXPECT_EQ(currentModel.vertexCount, characterVertices);
  EXPECT_GE(dynamic_cast<const Body&>(*world.bodies[2]).particleCount, characterVertices);
}

TEST_F(StartupSceneTest, SavedSnapshotIsReadOverTheBuiltScene) {
  // A world of two loose particles, saved as the snapshot to start from.
  world.createParticle(10.0f, 20.0f, 30.0f);
  world.createParticle(40.0f, 50.0f, 60.0f);
  ASSERT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy"));
  // Clears the two loose particles from memory, so finding them after the build means they came
  // from the file.
  world.init(1000.0f, 1000.0f, 1000.0f, 10.0f, 10.0f, 10.0f);
  scene.init();

  buildStartupScene(world, scene, currentModel, cursor, textures);
  // The snapshot's counts replace those of the built scene, which had far more than two particles
  // and some triangles.
  EXPECT_EQ(world.particleCount, 2);
  EXPECT_EQ(world.springCount, 0);
  EXPECT_EQ(scene.triangleCount, 0);
  EXPECT_EQ(world.particles[1].position.z, 60.0f);
  // The bodies stay, pointing at the same pool entries.
  ASSERT_EQ(world.bodyCount, 3);
  // The launcher made its 100 chain particles before the player's.
  EXPECT_EQ(dynamic_cast<const Body&>(*world.bodies[0]).firstParticle, &world.particles[100]);
  EXPECT_EQ(substepsPerFrame, 3);
}

TEST_F(StartupSceneTest, FreshStartLeavesTheSavedSnapshotUnread) {
  world.createParticle(10.0f, 20.0f, 30.0f);
  ASSERT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy"));
  world.init(1000.0f, 1000.0f, 1000.0f, 10.0f, 10.0f, 10.0f);
  scene.init();

  // The last argument turns off reading the snapshot, although the file is there.
  buildStartupScene(world, scene, currentModel, cursor, textures, false);
  // The launcher's chain, the player, the emitter and the whole gman.
  EXPECT_GT(world.particleCount, 102);
  // The saved scene had no triangles, so having some shows that the built skin was kept.
  EXPECT_GT(scene.triangleCount, 0);
  EXPECT_EQ(dynamic_cast<const Body&>(*world.bodies[0]).firstParticle->position.z, 500.0f);
  EXPECT_TRUE(fs::exists("data/saved.phy")) << "kept for a later start";
}

}  // namespace
