#pragma once

#include <string>

#include "model/model.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/world.h"

class Body;

// Why placing the model at (x, y, z) into world and scene now would be
// refused, in words for the user, or empty when it fits. A pool it would overflow is named with how
// many entries the model needs, how many are free and by how much it is too big, with the hint that
// a smaller scale makes fewer particles. Creates nothing.
std::string meshPlacementRefusal(const World& world, const Scene& scene, const Model& model,
                                 float x, float y, float z);

// Places the model in a new body as placeModelInNewBody does, unless
// meshPlacementRefusal has a reason: then nothing is created, refusal holds
// the reason and the result is none.
Body* placeMesh(World& world, Scene& scene, LogStream& log, Model& model, float x, float y, float z,
                std::string& refusal);
