#pragma once

#include "model/model.h"
#include "world/scene.h"
#include "world/world.h"

// Points the model reader's texture seam at the real uploads of the renderer.
// Needs the rendering context for the uploads to work.
void installTextureUploads();

// The start-up scene with whatever uploads textureLoaders() holds (the floor
// and particle textures go through it too), so it also runs headless with
// fakes. buildStartupScene() installs the real uploads and then runs this.
void populateStartupScene(World& world, Scene& scene, Model& model);
