#include "app/startup_scene.h"

#include <cstdint>

#include "app/key_commands.h"
#include "app/shell.h"
#include "bodies/body.h"
#include "bodies/emitter_body.h"
#include "bodies/launcher_body.h"
#include "model/model.h"
#include "model/placement.h"
#include "model/texture_loaders.h"
#include "render/texture_loader.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

// The floor and particle textures are one name pair: index 0 the floor,
// index 1 the particle sprite.
void loadSceneTexture(TextureLoaders::Upload upload, const char* path, int index) {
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

void populateStartupScene() {
  substepsPerFrame = 1;
  // Never placed: the gman read below replaces it, but its textures and log
  // are part of the start.
  currentModel.read("data/model/character.ms3d");
  loadSceneTexture(textureLoaders().bmp, "data/texture/brick.bmp", 0);

  // Registered first: entry 0 is the camera body.
  auto* launcher = new LauncherBody();
  world.registerBody(launcher);
  Particle* player = world.createParticle(200.0f, 1.0f, 500.0f);
  if (player) {
    player->frictionFactor = 1.0f;
    player->bounceFactor = 0.0f;
    launcher->addParticle(player);
  }

  world.registerBody(new EmitterBody());

  // A failed read keeps the character model, which is then placed instead.
  currentModel.read("data/model/gman.ms3d");
  auto* modelBody = new Body();
  world.registerBody(modelBody);
  placeModel(currentModel, 200.0f, 50.0f, 200.0f, modelBody);

  // Overwrites the pool entries filled above; the bodies keep referring to them.
  reloadSnapshot();

  substepsPerFrame = 3;
  loadSceneTexture(textureLoaders().tga, "data/texture/atom.tga", 1);
}

void buildStartupScene() {
  installTextureUploads();
  populateStartupScene();
}
