#pragma once

#include "world/scene.h"
#include "world/world.h"

// The frame as first drawn, in immediate mode: a vertex call per vertex and a
// matrix push, translate, two rotations and pop per billboard. The tests
// compare the vertex-array draw with it.
void referenceDrawScene(Scene& scene, World& world);
