/*
 * Runs the command for key 3 and checks its two effects: the view multiplied onto the current GL
 * matrix and the angles written to the debug file. Window and context are shared by the tests,
 * while each test starts from an identity matrix and a temporary folder of its own. The folder
 * becomes the current directory because the debug file is opened and read by relative path.
 */
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/shell.h"
#include "bodies/launcher_body.h"
#include "bodies/walker_body.h"
#include "model/model.h"
#include "platform/virtual_keys.h"
#include "tests/platform/scripted_platform.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// The camera dump applies the view to the current GL matrix, so it is seen
// in a real rendering context: a hidden window's, made once for the binary.
class CameraDumpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing destroys the context between runs, so a repeated run of the suite reuses it.
    if (context) return;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("camera dump", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr) << SDL_GetError();
  }

  void SetUp() override {
    // If the suite's set-up failed, the context is still null and the test stops here, before any
    // GL call.
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(SDL_GL_MakeCurrent(window, context), 0) << SDL_GetError();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/vardelix-camera-dump-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    fs::create_directories(folder / "data");
    previous = fs::current_path();
    fs::current_path(folder);
    debugFile = std::fopen("data/debug.txt", "w");
    ASSERT_NE(debugFile, nullptr);
    // Unbuffered, because debugText reads the file through a second stream while this one is still
    // open; buffered text would not be there yet.
    std::setvbuf(debugFile, nullptr, _IONBF, 0);
  }

  void TearDown() override {
    if (debugFile) std::fclose(debugFile);
    debugFile = nullptr;
    // The process leaves the folder before it is deleted, so the next test does not start in a
    // directory that is gone.
    fs::current_path(previous);
    fs::remove_all(folder);
  }

  static std::string debugText() {
    std::ifstream in("data/debug.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void modelView(GLdouble m[16]) { glGetDoublev(GL_MODELVIEW_MATRIX, m); }
  // The leading :: reaches the global function, which this member of the same name would otherwise
  // hide.
  void runKeyCommand(int virtualKey) { ::runKeyCommand(world, scene, model, textures, virtualKey); }

  static inline SDL_Window* window = nullptr;
  static inline SDL_GLContext context = nullptr;
  // The world is about 89 MB: on the heap.
  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  // Members are initialised in declaration order, so the references must follow the pointers they
  // are bound to.
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  Model model;
  ScriptedCursor cursor;
  ScriptedTextures textures;
  fs::path previous, folder;
};

TEST_F(CameraDumpTest, AppliesTheViewAndWritesYawAndPitch) {
  auto launcher = std::make_unique<LauncherBody>(world, programInput(), cursor);
  // Registered first, so it takes entry 0, the one the command looks at.
  world.registerBody(launcher.get());
  Particle* feet = world.createParticle(200.0f, 1.0f, 500.0f);
  launcher->addParticle(feet);
  launcher->yaw = -3.125f;
  launcher->pitch = 0.5f;

  runKeyCommand(kVk3);
  // The p line carries the yaw and the t line the pitch.
  EXPECT_EQ(debugText(), "p: -3.125000\nt: 0.500000\n");
  GLdouble applied[16];
  modelView(applied);

  // The eye 220 above the feet, looking ten ahead, multiplied onto the
  // identity that was current.
  const Vec3 target = launcher->cameraView()->target;
  // gluLookAt multiplies onto the current matrix, which already holds the command's view, so it is
  // reset first.
  glLoadIdentity();
  gluLookAt(200.0, 221.0, 500.0, target.x, target.y, target.z, 0.0, 1.0, 0.0);
  GLdouble expected[16];
  modelView(expected);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(applied[i], expected[i]) << i;
}

TEST_F(CameraDumpTest, WithoutAPlayerInEntryZeroWritesNothing) {
  // Runs once with no body registered, then again with a body in entry 0 that is not a player.
  runKeyCommand(kVk3);
  auto walker = std::make_unique<WalkerBody>(programInput());
  world.registerBody(walker.get());
  runKeyCommand(kVk3);
  EXPECT_EQ(debugText(), "");
  GLdouble m[16];
  modelView(m);
  // Indices 0, 5, 10 and 15 are the diagonal, so this is the identity loaded in SetUp.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0 : 0.0) << "the view is untouched";
}

}  // namespace
