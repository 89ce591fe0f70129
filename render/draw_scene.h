#pragma once

#include "world/scene.h"
#include "world/world.h"

// Draws one frame of the world and its skin from the camera of entry 0 of the
// body registry. Needs a current rendering context set up by initRenderState.
void drawScene(Scene& scene, World& world);
