#pragma once

#include "model/model.h"
#include "platform/platform.h"
#include "world/scene.h"
#include "world/world.h"

// The start-up scene on the world, scene and model it is given: the launcher
// with its player particle (its view on `cursor`), the emitter, the hanging
// gman, the snapshot, and the floor and particle textures. Every texture goes
// through `textures`. readSavedWorld false: data/saved.phy is not read over
// the scene.
void buildStartupScene(World& world, Scene& scene, Model& model, ViewCursor& cursor,
                       TextureUploads& textures, bool readSavedWorld = true);
