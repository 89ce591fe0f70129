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
#include "model/texture_loaders.h"
#include "render/texture_loader.h"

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
void loadSceneTexture(Scene& scene, TextureLoaders::Upload upload, const char* path, int index) {
  if (!upload) return;
  std::uint32_t names[2] = {scene.floorTexture, scene.particleTexture};
  upload(names, path, index);
  scene.floorTexture = names[0];
  scene.particleTexture = names[1];
}

}  // namespace

void installTextureUploads() {
  TextureLoaders& loaders = textureLoaders();
  loaders.bmp = loadBmpTexture;
  loaders.jpeg = loadJpegTexture;
  loaders.tga = loadTgaTexture;
}

void populateStartupScene(World& world, Scene& scene, Model& model) {
  substepsPerFrame = kBuildingSubsteps;
  // Never placed: the gman read below replaces it, but its textures and log
  // are part of the start.
  model.read("data/model/character.ms3d");
  loadSceneTexture(scene, textureLoaders().bmp, "data/texture/brick.bmp", 0);

  // Registered first: entry 0 is the camera body.
  auto* launcher = new LauncherBody(world);
  world.registerBody(launcher);
  Particle* player = world.createParticle(kPlayerAt.x, kPlayerAt.y, kPlayerAt.z);
  if (player) {
    player->frictionFactor = kPlayerFriction;
    player->bounceFactor = kPlayerBounce;
    launcher->addParticle(player);
  }

  world.registerBody(new EmitterBody(world));

  // A failed read keeps the character model, which is then placed instead.
  model.read("data/model/gman.ms3d");
  auto* modelBody = new Body();
  world.registerBody(modelBody);
  placeModel(world, scene, logStream, model, kModelAt.x, kModelAt.y, kModelAt.z, modelBody);

  // Overwrites the pool entries filled above; the bodies keep referring to them.
  reloadSnapshot(world, scene);

  substepsPerFrame = kRunningSubsteps;
  loadSceneTexture(scene, textureLoaders().tga, "data/texture/atom.tga", 1);
}

void buildStartupScene(World& world, Scene& scene, Model& model) {
  installTextureUploads();
  populateStartupScene(world, scene, model);
}
