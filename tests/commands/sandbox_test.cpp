// The sandbox's own tools on the program's world, with the scripted platform
// and a recording stand-in for the overlay's drawing: no display needed.
#include "app/sandbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/driver.h"
#include "app/globals.h"
#include "app/key_commands.h"
#include "app/message_handler.h"
#include "app/shell.h"
#include "bodies/player_body.h"
#include "model/mesh_import.h"
#include "model/placement.h"
#include "platform/virtual_keys.h"
#include "tests/commands/command_fixture.h"
#include "tests/model/mesh_files.h"
#include "world/limits.h"

namespace fs = std::filesystem;

namespace {

// Records what it was asked to show and hands back the actions a test set.
class RecordingPanel final : public OverlayPanel {
 public:
  // Keeps a copy of the content, then hands out next and empties it, so actions set by a test take
  // effect in one frame and are not repeated in the following ones.
  OverlayActions draw(const OverlayContent& content) override {
    shown.push_back(content);
    OverlayActions a = next;
    next = {};
    return a;
  }
  bool wantsMouse() const override { return mouse; }
  bool wantsTyping() const override { return typing; }

  // Grows by one entry per draw, so back() is the latest frame; it must not be asked for before a
  // frame has been drawn.
  std::vector<OverlayContent> shown;
  OverlayActions next;
  bool mouse = false;
  bool typing = false;
};

// Runs a Sandbox on the program's globals with scripted devices. A test calls start() first, then
// sends messages with handle() or press() and lets time pass with frames(); only frames() draws
// the panel and takes steps.
class SandboxTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // Comes after the base SetUp, which would put it back to 1. Tests that count steps choose
    // their own number after start().
    substepsPerFrame = 0;
  }
  void TearDown() override {
    // The sandbox goes before the base class closes the debug file and removes the folder it works
    // in.
    sandbox.reset();
    CommandTest::TearDown();
  }

  // Without a panel the sandbox gets a null overlay. A test that starts twice resets the sandbox
  // first, since the assignment would otherwise build the new one while the old one still lives.
  Sandbox& start(SandboxOptions options = {}, bool withPanel = true,
                 float importHeight = kMeshFigureHeight) {
    sandbox = std::make_unique<Sandbox>(platform.platform, std::move(options),
                                        withPanel ? &panel : nullptr);
    // Must be set before the scene is built, because a model file named in the options is placed
    // during that call and scaled to this height.
    sandbox->importHeight = importHeight;
    sandbox->buildStartupScene();
    return *sandbox;
  }
  long handle(const WindowMessage& m) { return handleWindowMessage(m, platform.window, *sandbox); }
  // Goes through the message handler to the sandbox, so its own keys such as Pause and Home work.
  // The fixture's pressKeys calls the plain key commands and bypasses the sandbox.
  void press(int vk) { handle({MessageKind::KeyDown, static_cast<std::uint32_t>(vk)}); }
  // The clock moves only here and where a test adds to it: each frame is 10 ms, so 100 frames are
  // one second for notices and hints.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      platform.clock.time += std::chrono::milliseconds(10);
      runFrame(*sandbox);
    }
  }
  // Valid only once start() has built the scene, whose first body is the player.
  PlayerBody& camera() { return *dynamic_cast<PlayerBody*>(world.bodies[0]); }

  ScriptedPlatform platform;
  RecordingPanel panel;
  // Declared after platform and panel, which it refers to, so it would also be destroyed before
  // them.
  std::unique_ptr<Sandbox> sandbox;
};

// What placing the file's model gives, on an empty world of its own.
struct Counts {
  int particles = 0, springs = 0;
};
// Works on local objects, so the program's world and currentModel stay as they are. Since nothing
// else is there to share points with, the counts are those of the model alone.
Counts placedAlone(const std::string& path, float height) {
  auto w = std::make_unique<World>();
  auto s = std::make_unique<Scene>();
  Model m;
  ScriptedTextures t;
  LogStream log;
  EXPECT_TRUE(readModelFile(path.c_str(), height, m, t).ok) << path;
  EXPECT_NE(placeModelInNewBody(*w, *s, log, m, 200.0f, 50.0f, 200.0f), nullptr) << path;
  return {w->particleCount, w->springCount};
}

TEST_F(SandboxTest, PauseHoldsTheWorldAndNRunsOneFramesSteps) {
  start();
  substepsPerFrame = 3;
  frames(2);
  // Three steps a frame over two frames make 6; the three paused frames below must add none.
  EXPECT_EQ(sandbox->stepsTaken(), 6);

  press(kVkPause);
  EXPECT_TRUE(sandbox->paused());
  frames(3);
  EXPECT_EQ(sandbox->stepsTaken(), 6);
  // N only asks for the step; the steps are taken by the next frame, which brings 6 to 9.
  press(kVkN);
  frames(1);
  EXPECT_EQ(sandbox->stepsTaken(), 9) << "one frame's steps";
  const Vec3 player = camera().firstParticle->position;
  frames(2);
  EXPECT_EQ(sandbox->stepsTaken(), 9) << "and only one frame";
  EXPECT_EQ(camera().firstParticle->position.y, player.y) << "nothing moves";

  // B sets the world running again, so the next frame adds three more steps, 9 to 12.
  press(kVkB);
  EXPECT_FALSE(sandbox->paused());
  frames(1);
  EXPECT_EQ(sandbox->stepsTaken(), 12);
  // From a running world N only stops it.
  press(kVkN);
  frames(1);
  EXPECT_TRUE(sandbox->paused());
  EXPECT_EQ(sandbox->stepsTaken(), 12);
}

TEST_F(SandboxTest, RestartBuildsTheStartupSceneWithoutTheSavedWorld) {
  start();
  const int particles = world.particleCount;
  const int springs = world.springCount;
  // F9 moves renderMode to 1, a preset with the skin off, so the checks for mode 0 and drawSkin 1
  // below can only pass if the restart sets both back.
  pressKeys({kVkF8, kVkF9});
  ASSERT_GT(world.particleCount, particles);
  press(kVkP);  // the world with the ball: the next start would read it
  ASSERT_TRUE(fs::exists("data/saved.phy"));

  press(kVkHome);
  EXPECT_EQ(world.particleCount, particles);
  EXPECT_EQ(world.springCount, springs);
  EXPECT_EQ(world.bodyCount, 3);
  EXPECT_NE(dynamic_cast<PlayerBody*>(world.bodies[0]), nullptr);
  EXPECT_EQ(renderMode, 0);
  EXPECT_EQ(scene.drawSkin, 1);
  EXPECT_EQ(placementHeight, kStartPlacementHeight);
  // The fixture had set 0, so this value comes from the restart.
  EXPECT_EQ(substepsPerFrame, 3);
  EXPECT_NE(sandbox->notice().find("restarted"), std::string::npos);
  frames(2);  // the new bodies step
}

TEST_F(SandboxTest, MeshFilesByArgumentAndByDropArePlacedAsPlacementMakesThem) {
  writeObjCube((folder / "cube.obj").string());
  writeBinaryStl((folder / "ball.stl").string(), sphere(1.0f, 6, 10));
  writeGltfQuad(folder.string(), "skin.jpg");
  const std::string files[] = {(folder / "cube.obj").string(), (folder / "ball.stl").string(),
                               (folder / "quad.gltf").string()};
  // Small enough for the pools, with the startup scene beside them.
  constexpr float kHeight = 40.0f;
  // The height must be the one given to start(), or the two cubes would be cut into different
  // numbers of pieces.
  const Counts cubeAlone = placedAlone(files[0], kHeight);

  SandboxOptions options;
  options.modelFile = files[0];
  start(options, true, kHeight);
  // The start-up scene first, then the file in a body of its own.
  ASSERT_EQ(world.bodyCount, 4);
  // Entries 0 to 2 belong to the start-up scene. The counts are read from this body because the
  // world's totals include that scene.
  const Body& cube = *static_cast<Body*>(world.bodies[3]);
  EXPECT_EQ(cube.particleCount, cubeAlone.particles);
  EXPECT_EQ(cube.springCount, cubeAlone.springs);
  EXPECT_GT(cube.particleCount, 8) << "a cube of figure height is cut into many pieces";
  EXPECT_EQ(placementHeight, Sandbox::kFilePlacementHeight);

  // Begins at 1, as the cube was already placed through the options.
  for (int i = 1; i < 3; ++i) {
    // Placed where the others are, a mesh shares the cut points that fall
    // on theirs: placement's own count on this world says what it makes.
    Model m;
    ScriptedTextures t;
    ASSERT_TRUE(readModelFile(files[i].c_str(), kHeight, m, t).ok);
    // Has to be asked before the drop: afterwards the file's own points would be in the world and
    // count as shared. The position must also be the one the drop uses.
    const PlacementCounts expected =
        placementCounts(world, scene, m, Sandbox::kFilePlacementX, Sandbox::kFilePlacementHeight,
                        Sandbox::kFilePlacementZ);
    EXPECT_GT(expected.particles, 0);
    const int particles = world.particleCount;
    const int springs = world.springCount;
    handle({MessageKind::FileDrop, 0, 0, files[i]});
    EXPECT_EQ(world.particleCount - particles, expected.particles) << files[i];
    EXPECT_EQ(world.springCount - springs, expected.springs) << files[i];
    EXPECT_NE(sandbox->notice().find("placed " + fs::path(files[i]).filename().string()),
              std::string::npos)
        << sandbox->notice();
  }
  // Four bodies after the start, and one more for each of the two drops.
  EXPECT_EQ(world.bodyCount, 6);
  // Remembered for the panel, most recent first.
  frames(1);
  press(kVkTab);
  frames(1);
  ASSERT_FALSE(panel.shown.empty());
  const auto& recent = panel.shown.back().recentFiles;
  // Asserted because entries are indexed next. The files came in as cube, ball, quad, so the
  // newest, quad, is at 0 and the cube at 2.
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(fs::path(recent[0]).filename(), "quad.gltf");
  EXPECT_EQ(fs::path(recent[2]).filename(), "cube.obj");
  EXPECT_NE(readFile("data/overlay.txt").find("recent " + files[1]), std::string::npos);
}

TEST_F(SandboxTest, AMeshTooBigForThePoolsIsRefusedWithTheWorldUnchanged) {
  start();
  // Sixty by eighty divisions, against the six by ten of the ball that fits in the test above.
  writeBinaryStl((folder / "dense.stl").string(), sphere(1.0f, 60, 80));
  const int particles = world.particleCount;
  const int springs = world.springCount;
  const int triangles = scene.triangleCount;
  const int bodies = world.bodyCount;
  EXPECT_FALSE(sandbox->loadFile((folder / "dense.stl").string()));
  // All four totals are compared, since a placement given up halfway would leave particles,
  // springs, triangles or an empty body behind.
  EXPECT_EQ(world.particleCount, particles);
  EXPECT_EQ(world.springCount, springs);
  EXPECT_EQ(scene.triangleCount, triangles);
  EXPECT_EQ(world.bodyCount, bodies);
  EXPECT_NE(sandbox->notice().find("too big"), std::string::npos) << sandbox->notice();
  EXPECT_NE(sandbox->notice().find("a smaller scale makes fewer particles"), std::string::npos);

  EXPECT_FALSE(sandbox->loadFile((folder / "missing.obj").string()));
  // The notice names the file without its folder.
  EXPECT_NE(sandbox->notice().find("could not load missing.obj"), std::string::npos);
  EXPECT_EQ(world.particleCount, particles);
}

float distance(const Vec3& a, const Vec3& b);

// The camera turned to look straight at p.
void lookAt(PlayerBody& camera, const Particle& p) {
  // Yaw is measured from the +z axis toward +x, and positive pitch looks up. A particle 10 ahead
  // along z and 10 above the eye gives yaw 0 and pitch pi/4.
  const Vec3 eye = camera.cameraView()->eye;
  const float dx = p.position.x - eye.x, dy = p.position.y - eye.y, dz = p.position.z - eye.z;
  camera.yaw = std::atan2(dx, dz);
  camera.pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
}

// Takes away the part of the offset that runs along the view and measures what is left, which
// needs viewDirection to have length 1. With the eye at the origin looking along +z, the point (3,
// 4, 10) has along 10 and a remainder of (3, 4, 0), so the distance is 5.
float distanceToRay(const PlayerBody& camera, const Vec3& at) {
  const Vec3 eye = camera.cameraView()->eye;
  const Vec3 d = camera.viewDirection();
  const float vx = at.x - eye.x, vy = at.y - eye.y, vz = at.z - eye.z;
  const float along = vx * d.x + vy * d.y + vz * d.z;
  const float px = vx - along * d.x, py = vy - along * d.y, pz = vz - along * d.z;
  return std::sqrt(px * px + py * py + pz * pz);
}

float distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}

TEST_F(SandboxTest, GrabPullsAHangingModelsParticleTowardTheRayAndLetsItGoFree) {
  start();
  substepsPerFrame = 3;
  // The hanging gman's vertex nearest the eye (its body is entry 2), so
  // nothing of the figure lies between.
  const Body& gman = *static_cast<Body*>(world.bodies[2]);
  const Vec3 eye = camera().cameraView()->eye;
  Particle* aim = gman.firstParticle;
  for (int i = 0; i < gman.particleCount; ++i)
    if (distance(gman.firstParticle[i].position, eye) < distance(aim->position, eye))
      aim = &gman.firstParticle[i];
  // The figure hangs by fixed particles. The test needs one, to see the grab take it out of its
  // pin.
  ASSERT_TRUE(aim->fixed);
  lookAt(camera(), *aim);
  const int springsBefore = aim->springCount;

  handle({MessageKind::MiddleButtonDown});
  ASSERT_EQ(sandbox->grab().held(), aim) << sandbox->notice();
  Particle& p = *aim;
  const Vec3 rest = p.position;
  EXPECT_FALSE(p.fixed) << "taken out of its pin";
  // The grab holds on through one spring of its own, added to those of the figure.
  EXPECT_EQ(p.springCount, springsBefore + 1);
  // The middle button must not register as the left one.
  EXPECT_EQ(MouseButtons[0], 0);

  // The view turns away a little, a few units at the figure: the particle
  // follows the ray as far as its own springs let it, none of them torn.
  camera().yaw += 0.012f;
  const float offRay = distanceToRay(camera(), p.position);
  // A turn of 0.012 radians shifts the ray by about 1.2 units at a distance of 100. Less than one
  // unit would be too little to measure a pull against.
  ASSERT_GT(offRay, 1.0f);
  float nearest = offRay;
  for (int i = 0; i < 100; ++i) {
    frames(1);
    // Keeps the closest approach, not the last position, because a particle on springs can swing
    // past and back. Starting 5 units off the ray, it must at some point come within 3.
    nearest = std::min(nearest, distanceToRay(camera(), p.position));
  }
  EXPECT_LT(nearest, 0.6f * offRay) << "moved toward the view ray";

  // Fetched while the grab still holds, so the same spring can be checked for being switched off
  // after the release.
  const Spring* tie = sandbox->grab().spring();
  ASSERT_NE(tie, nullptr);
  const Vec3 pulled = p.position;
  const float away = distance(pulled, rest);
  ASSERT_GT(away, 0.5f);
  handle({MessageKind::MiddleButtonUp});
  EXPECT_EQ(sandbox->grab().held(), nullptr);
  EXPECT_EQ(p.springCount, springsBefore) << "the grab's spring is gone, no other";
  EXPECT_FALSE(tie->active);
  // Letting go does not restore the pin the particle had before it was grabbed.
  EXPECT_FALSE(p.fixed) << "free";
  float back = away;
  for (int i = 0; i < 200; ++i) {
    frames(1);
    back = std::min(back, distance(p.position, rest));
  }
  // Again the closest approach counts: pulled 2 units away, it must return to within 0.5 of its
  // rest position.
  EXPECT_LT(back, 0.25f * away) << "its own springs brought it back";
}

TEST_F(SandboxTest, VPinsAndUnpinsTheHeldParticle) {
  start();
  substepsPerFrame = 3;
  // With nothing held, V only explains itself.
  press(kVkV);
  EXPECT_NE(sandbox->notice().find("V pins what you hold"), std::string::npos);

  // A free particle in the air, in front of the player.
  Particle& p = *world.createParticle(120.0f, 300.0f, 380.0f);
  lookAt(camera(), p);
  // Ctrl + left takes hold as the middle button does, without firing.
  handle({MessageKind::LeftButtonDown, kButtonWithCtrl});
  ASSERT_EQ(sandbox->grab().held(), &p);
  EXPECT_EQ(MouseButtons[0], 0);

  press(kVkV);
  EXPECT_TRUE(p.fixed);
  const Vec3 pinned = p.position;
  // Turning the view moves the point the grab pulls toward, so a particle that were not fixed
  // would move during the 20 frames.
  camera().yaw += 0.05f;
  frames(20);
  EXPECT_EQ(p.position.x, pinned.x);
  EXPECT_EQ(p.position.y, pinned.y);
  EXPECT_EQ(p.position.z, pinned.z);

  press(kVkV);
  EXPECT_FALSE(p.fixed);
  frames(20);
  EXPECT_NE(distance(p.position, pinned), 0.0f) << "unpinned, the pull moves it again";
  // A hold begun with Ctrl and the left button ends with the left button, here without Ctrl.
  handle({MessageKind::LeftButtonUp});
  EXPECT_EQ(sandbox->grab().held(), nullptr);

  // Pinned and let go: it stays where it was pinned.
  lookAt(camera(), p);
  handle({MessageKind::MiddleButtonDown});
  ASSERT_EQ(sandbox->grab().held(), &p);
  press(kVkV);
  handle({MessageKind::MiddleButtonUp});
  // The release keeps whatever V set last: this particle stays fixed, while the hanging one in the
  // test above was left free.
  EXPECT_TRUE(p.fixed);
}

TEST_F(SandboxTest, NothingInSightIsSaidAndTakesNothing) {
  start();
  camera().pitch = 1.2f;  // up into the empty sky
  const int particles = world.particleCount;
  handle({MessageKind::MiddleButtonDown});
  EXPECT_EQ(sandbox->grab().held(), nullptr);
  // No helper particle is left in the world by a grab that found nothing.
  EXPECT_EQ(world.particleCount, particles);
  EXPECT_NE(sandbox->notice().find("nothing to take hold of"), std::string::npos);
}

TEST_F(SandboxTest, RefusalsReachTheCornerAndFadeAfterAFewSeconds) {
  start();
  // A folder where the save goes: refused, and said.
  fs::create_directory("data/saved.phy");
  press(kVkP);
  EXPECT_NE(sandbox->notice().find("could not save data/saved.phy"), std::string::npos)
      << sandbox->notice();
  // After exactly kShownFor the notice is already gone, so the end of the interval is not part of
  // it.
  platform.clock.time += NoticeBoard::kShownFor;
  EXPECT_EQ(sandbox->notice(), "");

  // A snapshot that is refused.
  fs::remove("data/saved.phy");
  // The temporary stream closes at the end of this statement, so the text is on disk before R
  // reads it.
  std::ofstream("data/saved.phy") << "not a snapshot";
  press(kVkR);
  EXPECT_EQ(sandbox->notice().rfind("snapshot refused: ", 0), 0u) << sandbox->notice();

  // A placement refused, with the pool it would overflow.
  while (world.createParticle(10.0f, 10.0f, 10.0f) != nullptr) {
  }
  // createParticle has just returned null, so the pool has no room for even the one particle F4
  // adds.
  press(kVkF4);
  EXPECT_NE(sandbox->notice().find("particle pool full"), std::string::npos) << sandbox->notice();
  press(kVkF5);
  EXPECT_EQ(sandbox->notice().rfind("placement refused: ", 0), 0u) << sandbox->notice();
}

TEST_F(SandboxTest, TheHintShowsAtTheVeryFirstStartOnly) {
  start();
  frames(1);
  ASSERT_FALSE(panel.shown.empty());
  EXPECT_EQ(panel.shown.back().hint, Sandbox::kHint);
  // This note stays in the data folder when the sandbox is gone; the second start below runs in
  // the same folder and shows no hint.
  EXPECT_NE(readFile("data/overlay.txt").find("hint shown"), std::string::npos);
  platform.clock.time += Sandbox::kHintShownFor;
  frames(1);
  EXPECT_EQ(panel.shown.back().hint, "");

  // The next run of the program: a world of its own.
  for (int i = 0; i < world.bodyCount; ++i) delete world.bodies[i];
  world.init(kWorldExtent, kWorldExtent, kWorldExtent, kWorldCellSize, kWorldCellSize,
             kWorldCellSize);
  scene.init();
  sandbox.reset();
  // Empties the record, so that back() below must come from the second run.
  panel.shown.clear();
  start();
  frames(1);
  EXPECT_EQ(panel.shown.back().hint, "");
}

TEST_F(SandboxTest, WithoutTheOverlayNothingIsDrawnOrWrittenAndTabDoesNothing) {
  // Passes a null overlay; Tab and the frames must cope with it.
  start({}, false);
  press(kVkTab);
  frames(2);
  EXPECT_FALSE(sandbox->panelShown());
  EXPECT_FALSE(fs::exists("data/overlay.txt"));
  EXPECT_FALSE(platform.cursor.shown);
}

TEST_F(SandboxTest, WhileThePanelIsOpenThePointerIsTheUsersAndTheViewHoldsStill) {
  start();
  substepsPerFrame = 3;
  frames(1);
  // Counted before the panel opens, to show that none of the frames with it open moves the
  // pointer.
  const int warps = platform.cursor.warps;
  press(kVkTab);
  EXPECT_TRUE(sandbox->panelShown());
  EXPECT_TRUE(platform.cursor.shown);
  const float yaw = camera().yaw;
  const float pitch = camera().pitch;
  platform.cursor.cursorX += 120;  // the user moves over the panel
  platform.cursor.cursorY += 40;
  frames(3);
  EXPECT_EQ(camera().yaw, yaw);
  EXPECT_EQ(camera().pitch, pitch);
  EXPECT_EQ(platform.cursor.warps, warps) << "never warped";
  // One frame ran before the panel opened and took 3 steps, so anything above that was stepped
  // with it open.
  EXPECT_GT(sandbox->stepsTaken(), 3) << "the world keeps stepping";
  EXPECT_TRUE(panel.shown.back().panelShown);
  EXPECT_FALSE(panel.shown.back().commands.empty());

  // Presses on the panel are the panel's; keys typed into a field too.
  panel.mouse = true;
  handle({MessageKind::LeftButtonDown});
  // The message arrives, but the panel claims the mouse, so no shot is registered.
  EXPECT_EQ(MouseButtons[0], 0);
  handle({MessageKind::LeftButtonUp});
  panel.typing = true;
  press(kVkW);
  EXPECT_EQ(KeyState[kVkW], 0);
  // The panel stops claiming input here, so the closing Tab is handled in the ordinary way.
  panel.typing = panel.mouse = false;

  press(kVkTab);
  EXPECT_FALSE(platform.cursor.shown);
  // The pointer was moved by 120 and 40 over the panel; closing it returns to 320, 240 and not to
  // 440, 280, which would otherwise turn the view.
  EXPECT_EQ(platform.cursor.cursorX, 320) << "put back where the look left it";
  EXPECT_EQ(platform.cursor.cursorY, 240);
}

TEST_F(SandboxTest, ThePanelsClicksRunAsTheirKeys) {
  start();
  frames(1);
  press(kVkTab);
  const int particles = world.particleCount;
  // Set after the panel is open and used up by the next frame, which runs both keys.
  panel.next.keys = {kVkF4, kVkPause};
  // Flags count from 0 in the order particles, springs, skin.
  panel.next.toggledFlag = 2;  // skin
  panel.next.importHeightChanged = true;
  panel.next.importHeight = 5000.0f;
  frames(1);
  EXPECT_EQ(world.particleCount, particles + 1);
  EXPECT_TRUE(sandbox->paused());
  EXPECT_EQ(scene.drawSkin, 0);
  // The 5000 asked for is cut to 1000.
  EXPECT_EQ(sandbox->importHeight, 1000.0f) << "kept inside the box";
  panel.next.keys = {kVkF12};
  frames(1);
  EXPECT_EQ(KeyState[kVkF12], 1) << "the driver re-creates the window";

  // A reference into the record: another frame would append to the vector and could leave it
  // dangling. This content was drawn one frame after the clicks, so it already shows their effect.
  const OverlayContent& shown = panel.shown.back();
  EXPECT_EQ(shown.stats.particles, world.particleCount);
  EXPECT_EQ(shown.stats.particlePool, kMaxParticles);
  EXPECT_TRUE(shown.stats.paused);
  EXPECT_EQ(shown.renderFlags[2], 0);
  EXPECT_FALSE(shown.modelFiles.empty());
  for (const std::string& file : shown.modelFiles)
    EXPECT_TRUE(isModelFileName(file.c_str())) << file;
}

}  // namespace
