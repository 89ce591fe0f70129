/*
 * Drives key commands against the program's own globals: each test sends virtual key codes through
 * the fixture's runKeyCommand or pressKeys, then inspects world, scene, currentModel, loose
 * settings such as renderMode, or the files written under data. The fixture resets those globals
 * and moves into a private copy of the data folder first, so relative paths work and files can be
 * deleted or replaced. Expected model figures come from a second read of the same file, not from
 * currentModel. Order matters around F5: the registry's size decides which body class it makes,
 * and the last model key decides the height.
 */
#include "app/key_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <typeinfo>

#include "app/shell.h"
#include "bodies/body.h"
#include "bodies/launcher_body.h"
#include "bodies/walker_body.h"
#include "model/model.h"
#include "platform/virtual_keys.h"
#include "platform/window_message.h"
#include "tests/commands/command_fixture.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

using KeyCommandTest = CommandTest;

// The vertex count and first vertex of a model file, read on the side.
struct ModelFacts {
  int vertexCount = 0;
  Vec3 first;
};
// Reads into a local Model with scripted uploads of its own, so currentModel, the thing under
// test, is not touched. A failed read is reported but does not stop the test, and a model without
// vertices leaves first at its default.
ModelFacts factsOf(const char* path) {
  Model model;
  ScriptedTextures textures;
  EXPECT_TRUE(model.read(path, textures)) << path;
  ModelFacts facts;
  facts.vertexCount = model.vertexCount;
  if (model.vertexCount > 0) facts.first = model.vertices[0].position;
  return facts;
}

// The body F5 made holds the model's vertices first, at the offset
// (200, height, 200).
void expectPlacedAt(const Body& body, const ModelFacts& facts, float height) {
  // At least as many, not exactly: a body may hold more particles than the model has vertices. A
  // failed ASSERT leaves only this helper and the calling test goes on, but the dereferences below
  // are skipped.
  ASSERT_GE(body.particleCount, facts.vertexCount);
  ASSERT_NE(body.firstParticle, nullptr);
  // Compared exactly, so a change in placement that rounds differently fails here.
  EXPECT_EQ(body.firstParticle->position.x, 200.0f + facts.first.x);
  EXPECT_EQ(body.firstParticle->position.y, height + facts.first.y);
  EXPECT_EQ(body.firstParticle->position.z, 200.0f + facts.first.z);
}

TEST_F(KeyCommandTest, F4AddsOneParticlePerKeyDown) {
  pressKeys({kVkF4, kVkF4, kVkF4});
  // Three presses at one point make three separate particles, nothing merges them. Asserted
  // because the loop below indexes all three.
  ASSERT_EQ(world.particleCount, 3);
  for (int i = 0; i < 3; ++i) {
    const Particle& p = world.particles[i];
    EXPECT_EQ(p.position.x, 200.0f);
    EXPECT_EQ(p.position.y, 200.0f);
    EXPECT_EQ(p.position.z, 200.0f);
    EXPECT_EQ(p.color.red, 0.5f);
    EXPECT_EQ(p.color.green, 0.0f);
    EXPECT_EQ(p.size, 60.0f);
    EXPECT_EQ(p.minSprings, 2);
    EXPECT_EQ(p.spawnCheck, 0);
    EXPECT_EQ(p.visible, 1);
    EXPECT_EQ(p.body, nullptr);
  }
}

TEST_F(KeyCommandTest, PageUpHasNoBoundAndPageDownStopsAtOne) {
  struct Case {
    int start;
    std::initializer_list<int> keys;
    int expected;
  };
  // Starting from 0, Page Down leaves 0 and does not raise it to 1, so the lower stop is not a
  // clamp to 1. In the fifth row three presses of Page Up take 1 to 4.
  const Case cases[] = {
      {1, {kVkPageDown}, 1},
      {1, {kVkPageDown, kVkPageDown}, 1},
      {0, {kVkPageDown}, 0},
      {3, {kVkPageUp, kVkPageDown}, 3},
      {1, {kVkPageUp, kVkPageUp, kVkPageUp}, 4},
      {5, {kVkPageDown, kVkPageDown}, 3},
  };
  for (const Case& c : cases) {
    // Set directly for each row, so no row depends on where the one before it ended.
    substepsPerFrame = c.start;
    for (int key : c.keys) runKeyCommand(key);
    EXPECT_EQ(substepsPerFrame, c.expected) << "from " << c.start;
  }
}

TEST_F(KeyCommandTest, EachF9SetsAllSevenFlagsOfTheNextPreset) {
  // drawParticles, drawSprings, drawSkin, drawFloor, drawAxes,
  // drawHiddenSprings, drawHiddenParticles.
  const int presets[5][7] = {
      {1, 1, 1, 1, 1, 0, 0}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0},
      {0, 1, 0, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 1},
  };
  // Ten presses go round the five presets twice. The fixture starts renderMode at 0, so the first
  // press selects row 1 and row 0 is first seen at press 5, where the mode wraps.
  for (int press = 1; press <= 10; ++press) {
    // Garbage before each press: every flag must be written.
    for (std::uint8_t* flag :
         {&scene.drawParticles, &scene.drawSprings, &scene.drawSkin, &scene.drawFloor,
          &scene.drawAxes, &scene.drawHiddenSprings, &scene.drawHiddenParticles})
      *flag = 7;
    runKeyCommand(kVkF9);
    // Press 7 gives mode 2, the row that shows particles, floor and axes only.
    int mode = press % 5;
    EXPECT_EQ(renderMode, mode);
    const int* f = presets[mode];
    EXPECT_EQ(scene.drawParticles, f[0]) << "press " << press;
    EXPECT_EQ(scene.drawSprings, f[1]) << "press " << press;
    EXPECT_EQ(scene.drawSkin, f[2]) << "press " << press;
    EXPECT_EQ(scene.drawFloor, f[3]) << "press " << press;
    EXPECT_EQ(scene.drawAxes, f[4]) << "press " << press;
    EXPECT_EQ(scene.drawHiddenSprings, f[5]) << "press " << press;
    EXPECT_EQ(scene.drawHiddenParticles, f[6]) << "press " << press;
  }
}

TEST_F(KeyCommandTest, ModelKeysLoadTheirModelAndSetTheHeight) {
  struct Case {
    int key;
    const char* path;
    float height;
  };
  const Case cases[] = {{kVkF1, "data/model/Blue.ms3d", 40.0f},
                        {kVkF2, "data/model/Green.ms3d", 30.0f},
                        {kVkF3, "data/model/gman.ms3d", 50.0f}};
  // currentModel still holds the previous turn's model, so a load that quietly failed would show
  // up as the wrong vertex count wherever two files differ in size.
  for (const Case& c : cases) {
    ModelFacts facts = factsOf(c.path);
    runKeyCommand(c.key);
    EXPECT_EQ(placementHeight, c.height) << c.path;
    EXPECT_EQ(currentModel.vertexCount, facts.vertexCount) << c.path;
  }
}

TEST_F(KeyCommandTest, MissingModelKeepsTheModelButSetsTheHeight) {
  // Loads a model first, so that there is something for the failed load to lose.
  runKeyCommand(kVkF3);
  int gmanVertices = currentModel.vertexCount;
  ASSERT_GT(gmanVertices, 0);
  // The path is relative to the test's own copy of the data, so other tests keep their file.
  fs::remove("data/model/Blue.ms3d");
  runKeyCommand(kVkF1);
  // The height is the one for Blue while the vertices are still gman's: after a failed load the
  // two globals no longer belong together.
  EXPECT_EQ(placementHeight, 40.0f);
  EXPECT_EQ(currentModel.vertexCount, gmanVertices);
}

TEST_F(KeyCommandTest, F3ThenF5PlacesGmanInANewPlainBodyAt50) {
  // F5 takes the plain path only when a body is already registered. This one fills entry 0, so the
  // placed body is entry 1.
  world.registerBody(new Body());
  runKeyCommand(kVkF3);
  runKeyCommand(kVkF5);
  ASSERT_EQ(world.bodyCount, 2);
  const Body& placed = dynamic_cast<const Body&>(*world.bodies[1]);
  // typeid asks for exactly Body, where a dynamic_cast would also accept a class derived from it,
  // such as the walker.
  EXPECT_EQ(typeid(placed), typeid(Body));
  expectPlacedAt(placed, factsOf("data/model/gman.ms3d"), 50.0f);
  // The count and the text are written with no separator: a model of 12 vertices would give
  // "12finished placing".
  EXPECT_EQ(readFile("data/placementTest.txt"),
            std::to_string(currentModel.vertexCount) + "finished placing");
}

TEST_F(KeyCommandTest, F5BeforeAnyModelKeyPlacesTheLastModelAt100) {
  world.registerBody(new Body());
  // Read straight into currentModel without a model key, so placementHeight keeps the 100 the
  // fixture gave it.
  ASSERT_TRUE(currentModel.read("data/model/character.ms3d", textures));
  runKeyCommand(kVkF5);
  ASSERT_EQ(world.bodyCount, 2);
  expectPlacedAt(dynamic_cast<const Body&>(*world.bodies[1]), factsOf("data/model/character.ms3d"),
                 100.0f);
}

TEST_F(KeyCommandTest, F5IntoAnEmptyRegistryMakesAWalkerTheCameraBody) {
  runKeyCommand(kVkF2);
  runKeyCommand(kVkF5);
  ASSERT_EQ(world.bodyCount, 1);
  // The cast gives null for any other kind of body, and the assert below stops the test before
  // that null is used.
  auto* walker = dynamic_cast<WalkerBody*>(world.bodies[0]);
  ASSERT_NE(walker, nullptr);
  expectPlacedAt(*walker, factsOf("data/model/Green.ms3d"), 30.0f);
  // A second F5 takes the plain path.
  runKeyCommand(kVkF5);
  ASSERT_EQ(world.bodyCount, 2);
  EXPECT_EQ(typeid(*world.bodies[1]), typeid(Body));
}

TEST_F(KeyCommandTest, DumpOfAnEmptyWorldIsTheCountsAndClear) {
  runKeyCommand(kVkF11);
  // The file is still open for writing here; the fixture made it unbuffered, so the whole dump can
  // be read back at once.
  EXPECT_EQ(readFile("data/debug.txt"), "0, 0\nclear\n");
}

TEST_F(KeyCommandTest, DumpListsEachParticlesFirstSpringCount) {
  Particle* a = world.createParticle(100.0f, 100.0f, 100.0f);
  Particle* b = world.createParticle(105.0f, 100.0f, 100.0f);
  Particle* c = world.createParticle(110.0f, 100.0f, 100.0f);
  world.createSpring(a, b, 5.0f, 3.0f, 8.0f, 1.0f, 1.0f);
  world.createSpring(a, c, 10.0f, 6.0f, 15.0f, 1.0f, 1.0f);
  world.createSpring(b, c, 5.0f, 3.0f, 8.0f, 1.0f, 1.0f);
  runKeyCommand(kVkF11);
  // After the two totals comes one line per particle, counting only the springs in which it is the
  // first end: a starts a-b and a-c, so 2; b starts b-c, so 1; c starts none, so 0.
  EXPECT_EQ(readFile("data/debug.txt"), "3, 3\n2:::::\n1:::::\n0:::::\nclear\n");
}

TEST_F(KeyCommandTest, F8BuildsTheBallOfTheBuilder) {
  runKeyCommand(kVkF8);
  int particles = world.particleCount, springs = world.springCount;
  EXPECT_GT(particles, 0);
  EXPECT_GT(springs, 0);
  runKeyCommand(kVkF8);
  // Exactly double: the second ball shares no particle with the first, although the same key built
  // both.
  EXPECT_EQ(world.particleCount, 2 * particles);
}

TEST_F(KeyCommandTest, SaveThenReloadRestoresTheSavedWorld) {
  world.registerBody(new Body());
  pressKeys({kVkF3, kVkF5, kVkF4});
  int particles = world.particleCount, springs = world.springCount;
  int triangles = scene.triangleCount;
  // A copy, not a reference, because the particle itself is moved further down.
  Vec3 placed = world.particles[0].position;
  ::testing::internal::CaptureStderr();
  runKeyCommand(kVkP);
  // A save changes every later start, and the user is told so.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "vardelix: saved the world to data/saved.phy; every later start begins from it "
            "(vardelix --fresh starts without it; delete the file to undo)\n");
  ASSERT_TRUE(fs::exists("data/saved.phy"));

  // Both the counts and a position are changed after the save, so the reload has to undo each of
  // them.
  pressKeys({kVkF4, kVkF8});
  world.particles[0].position.y += 7.0f;
  // Without this the comparisons after the reload could pass merely because the extra keys had
  // added nothing.
  ASSERT_NE(world.particleCount, particles);
  runKeyCommand(kVkR);
  EXPECT_EQ(world.particleCount, particles);
  EXPECT_EQ(world.springCount, springs);
  EXPECT_EQ(scene.triangleCount, triangles);
  EXPECT_EQ(world.particles[0].position.y, placed.y);
}

TEST_F(KeyCommandTest, FailedSaveSaysSoAndKeepsWhatWasThere) {
  // The folder is not empty, so replacing or clearing it would show in the check for kept below.
  fs::create_directories("data/saved.phy/kept");
  // A folder in the snapshot's place is refused; the debug file may sit on
  // the disk that just filled up, so stderr says it too.
  runKeyCommand(kVkF4);
  testing::internal::CaptureStderr();
  runKeyCommand(kVkP);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vardelix: could not save data/saved.phy: it is a folder, not a regular file\n");
  EXPECT_EQ(readFile("data/debug.txt"), "could not save data/saved.phy\n");
  EXPECT_TRUE(fs::exists("data/saved.phy/kept"));
  // A refused save must not leave a temporary file next to its target either.
  for (const auto& entry : fs::directory_iterator("data"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(KeyCommandTest, ReloadWithoutASnapshotChangesNothing) {
  pressKeys({kVkF4, kVkF4});
  runKeyCommand(kVkR);
  EXPECT_EQ(world.particleCount, 2);
  // A missing snapshot is not reported as a failure: the debug file stays empty.
  EXPECT_EQ(readFile("data/debug.txt"), "");
}

TEST_F(KeyCommandTest, EscapePostsAQuitRequestWithCodeZero) {
  // Starts at -1, so the 0 checked at the end must have come from the request.
  int code = -1;
  ASSERT_FALSE(takeQuitRequest(code));
  runKeyCommand(kVkEscape);
  ASSERT_TRUE(takeQuitRequest(code));
  EXPECT_EQ(code, 0);
}

TEST_F(KeyCommandTest, OtherCodesDoNothing) {
  // Besides keys that have no command here, the list holds 1000 and -1, which lie outside the
  // range of a byte.
  const int codes[] = {0, 13, kVk2, kVkQ, kVkF10, kVkF12, 255, 1000, -1};
  for (int key : codes) runKeyCommand(key);
  int code;
  EXPECT_FALSE(takeQuitRequest(code));
  EXPECT_EQ(world.particleCount, 0);
  EXPECT_EQ(world.bodyCount, 0);
  EXPECT_EQ(substepsPerFrame, 1);
  EXPECT_EQ(renderMode, 0);
  EXPECT_EQ(readFile("data/debug.txt"), "");
}

}  // namespace
