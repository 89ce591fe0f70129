#pragma once

#include "model/model.h"
#include "world/scene.h"
#include "world/world.h"

class Body;

// Placement as first written, without its refusal check and log: cut points
// looked up by scanning the pool (findParticleAt), and every creation
// followed by the first pair update. The fast placement must leave the world
// and scene exactly as this does.
void referencePlaceModel(World& world, Scene& scene, const Model& model, float x, float y, float z,
                         Body* body);
