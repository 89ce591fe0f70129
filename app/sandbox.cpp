#include "app/sandbox.h"

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/startup_scene.h"
#include "render/draw_scene.h"

void Sandbox::buildStartupScene() {
  ::buildStartupScene(world, scene, currentModel, platform_.cursor, platform_.textures,
                      readSavedWorld_);
}

void Sandbox::runKeyCommand(int virtualKey) {
  ::runKeyCommand(world, scene, currentModel, platform_.textures, virtualKey);
}

void Sandbox::step() {
  world.step();
}

void Sandbox::draw() {
  drawScene(scene, world);
}
