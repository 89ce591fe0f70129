#include "app/key_commands.h"

#include <cstdio>
#include <string>

#include "app/globals.h"
#include "app/shell.h"
#include "bodies/player_body.h"
#include "bodies/walker_body.h"
#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "platform/virtual_keys.h"
#include "platform/window_message.h"
#include "render/camera.h"
#include "world/refusal.h"
#include "world/snapshot.h"

float placementHeight = kStartPlacementHeight;
int renderMode = 0;

namespace {

// F5 places the model above this point of the floor.
constexpr float kPlacementX = 200.0f;
constexpr float kPlacementZ = 200.0f;
// F4's particle: big and dark red, so neighbour linking draws its springs;
// minSprings 2 (and no spawn check): once linked, it lets go of its springs
// when it is down to two.
constexpr Vec3 kAddedAt{200.0f, 200.0f, 200.0f};
constexpr Color3 kAddedColor{0.5f, 0.0f, 0.0f};
constexpr float kAddedSize = 60.0f;
constexpr int kAddedMinSprings = 2;
// F8's ball.
constexpr Vec3 kBallCentre{100.0f, 150.0f, 100.0f};
constexpr float kBallSize = 50.0f;

constexpr int kPresetCount = 5;

// drawParticles, drawSprings, drawSkin, drawFloor, drawAxes,
// drawHiddenSprings, drawHiddenParticles.
constexpr std::uint8_t kPresets[kPresetCount][7] = {
    {1, 1, 1, 1, 1, 0, 0}, {1, 1, 0, 1, 1, 1, 1}, {1, 0, 0, 1, 1, 0, 0},
    {0, 1, 0, 1, 1, 1, 0}, {1, 1, 0, 0, 1, 1, 1},
};

void loadModel(Model& model, const char* path, float height, TextureUploads& textures) {
  // A missing or bad file keeps the previous model; the height is set anyway.
  model.read(path, textures);
  placementHeight = height;
}

void placeCurrentModel(World& world, Scene& scene, Model& model) {
  if (world.bodyCount == 0) {
    // Only before any body exists: the walker becomes the camera body.
    auto* walker = new WalkerBody(programInput());
    world.registerBody(walker);
    placeModel(world, scene, logStream, model, kPlacementX, placementHeight, kPlacementZ, walker);
  } else {
    placeModelInNewBody(world, scene, logStream, model, kPlacementX, placementHeight, kPlacementZ);
  }
}

}  // namespace

void applyRenderPreset(Scene& scene, int mode) {
  const std::uint8_t* flags = kPresets[mode];
  scene.drawParticles = flags[0];
  scene.drawSprings = flags[1];
  scene.drawSkin = flags[2];
  scene.drawFloor = flags[3];
  scene.drawAxes = flags[4];
  scene.drawHiddenSprings = flags[5];
  scene.drawHiddenParticles = flags[6];
}

void dumpParticles(const World& world) {
  if (!debugFile) return;
  std::fprintf(debugFile, "%i, %i\n", world.particleCount, world.springCount);
  for (int i = 0; i < world.particleCount; ++i)
    std::fprintf(debugFile, "%i:::::\n", world.particles[i].springsAsFirstCount);
  std::fprintf(debugFile, "clear\n");
}

void dumpCamera(World& world) {
  // Only a player has a camera; with any other body in entry 0 (a walker
  // placed into an empty registry) there is no view to report.
  auto* player = world.bodyCount > 0 ? dynamic_cast<PlayerBody*>(world.bodies[0]) : nullptr;
  if (!player) return;
  // The next frame's draw starts from the identity again.
  lookAt(*player);
  if (!debugFile) return;
  std::fprintf(debugFile, "p: %f\n", player->yaw);
  std::fprintf(debugFile, "t: %f\n", player->pitch);
}

bool reloadSnapshot(World& world, Scene& scene) {
  std::FILE* file = std::fopen(kSnapshotPath, "rb");
  if (!file) return false;
  bool loaded = loadSnapshot(world, scene, file);
  std::fclose(file);
  return loaded;
}

void runKeyCommand(World& world, Scene& scene, Model& model, TextureUploads& textures,
                   int virtualKey) {
  switch (virtualKey) {
    case kVkEscape:
      postQuitMessage(0);
      break;
    case kVkF1:
      loadModel(model, "data/model/Blue.ms3d", 40.0f, textures);
      break;
    case kVkF2:
      loadModel(model, "data/model/Green.ms3d", 30.0f, textures);
      break;
    case kVkF3:
      loadModel(model, "data/model/gman.ms3d", 50.0f, textures);
      break;
    case kVkF4:
      // A full pool creates nothing.
      world.createParticle(kAddedAt.x, kAddedAt.y, kAddedAt.z, 1, kAddedColor, kAddedSize,
                           kAddedMinSprings);
      break;
    case kVkF5:
      placeCurrentModel(world, scene, model);
      break;
    case kVkF6:
      linkNeighbours(world);
      break;
    case kVkF7:
      releaseFixed(world);
      break;
    case kVkF8:
      buildBall(world, kBallCentre.x, kBallCentre.y, kBallCentre.z, kBallSize);
      break;
    case kVkF9:
      renderMode = (renderMode + 1) % kPresetCount;
      applyRenderPreset(scene, renderMode);
      break;
    case kVkF11:
      dumpParticles(world);
      break;
    case kVkPageUp:
      ++substepsPerFrame;
      break;
    case kVkPageDown:
      if (substepsPerFrame > 1) --substepsPerFrame;
      break;
    case kVkR:
      reloadSnapshot(world, scene);
      break;
    case kVkP: {
      // Written beside the old file and renamed over it: never half a snapshot.
      // A save that did not happen must not pass for one.
      std::string why;
      if (!saveSnapshotFile(world, scene, kSnapshotPath, &why)) {
        reportSaveFailed(world.diagnostics, kSnapshotPath, why.c_str());
      } else {
        // One stray press changes every later start: say so where it happens.
        std::fprintf(stderr,
                     "vardelix: saved the world to %s; every later start begins from it "
                     "(vardelix --fresh starts without it; delete the file to undo)\n",
                     kSnapshotPath);
      }
      break;
    }
    case kVk3:
      dumpCamera(world);
      break;
    default:
      break;
  }
}
