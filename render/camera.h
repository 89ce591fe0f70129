#pragma once

#include "bodies/player_body.h"

// Multiplies the camera's look-at transform (GLU's) onto the current
// model-view matrix; a camera without particles leaves it as it is.
void lookAt(const PlayerBody& camera);
