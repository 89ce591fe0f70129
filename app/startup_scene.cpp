#include "app/startup_scene.h"

#include <cstdint>

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/shell.h"
#include "bodies/body.h"
#include "bodies/emitter_body.h"
#include "bodies/launcher_body.h"
#include "model/model.h"
#include "model/placement.h"

namespace {

// Where the start-up scene puts what it makes.
constexpr Vec3 kPlayerAt{200.0f, 1.0f, 500.0f};
constexpr float kPlayerFriction = 1.0f;  // stored for the player; the step reads neither
constexpr float kPlayerBounce = 0.0f;
constexpr Vec3 kModelAt{200.0f, 50.0f, 200.0f};
// Steps per frame while the scene is built, and for the run.
constexpr int kBuildingSubsteps = 1;
constexpr int kRunningSubsteps = 3;

// The floor and particle textures are one name pair: index 0 the floor,
// index 1 the particle sprite.
void loadSceneTexture(Scene& scene, TextureUploads& textures, TextureKind kind, const char* path,
                      int index) {
  std::uint32_t names[2] = {scene.floorTexture, scene.particleTexture};
  textures.uploadTexture(kind, names, path, index);
  scene.floorTexture = names[0];
  scene.particleTexture = names[1];
}

}  // namespace

void buildStartupScene(World& world, Scene& scene, Model& model, ViewCursor& cursor,
                       TextureUploads& textures, bool readSavedWorld) {
  substepsPerFrame = kBuildingSubsteps;
  // Never placed: the gman read below replaces it, but its textures and log
  // are part of the start.
  model.read("data/model/character.ms3d", textures);
  loadSceneTexture(scene, textures, TextureKind::Bmp, "data/texture/brick.bmp", 0);

  // Registered first: entry 0 is the camera body.
  auto* launcher = new LauncherBody(world, programInput(), cursor);
  world.registerBody(launcher);
  Particle* player = world.createParticle(kPlayerAt.x, kPlayerAt.y, kPlayerAt.z);
  if (player) {
    player->frictionFactor = kPlayerFriction;
    player->bounceFactor = kPlayerBounce;
    launcher->addParticle(player);
  }

  world.registerBody(new EmitterBody(world, programInput()));

  // A failed read keeps the character model, which is then placed instead.
  model.read("data/model/gman.ms3d", textures);
  auto* modelBody = new Body();
  world.registerBody(modelBody);
  placeModel(world, scene, logStream, model, kModelAt.x, kModelAt.y, kModelAt.z, modelBody);

  // Overwrites the pool entries filled above; the bodies keep referring to them.
  if (readSavedWorld) reloadSnapshot(world, scene);

  substepsPerFrame = kRunningSubsteps;
  loadSceneTexture(scene, textures, TextureKind::Tga, "data/texture/atom.tga", 1);
}
