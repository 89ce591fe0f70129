#pragma once

#include "model/model.h"

// Replaces the model's contents with a closed box of the given edge length,
// its lower corner at the origin: 8 vertices, 12 triangles, the four sides in
// group 0 and the top and bottom in group 1, no materials.
void buildBoxModel(Model& model, float size);
