#pragma once

#include <string>

#include "tests/world/reference/step_reference.h"
#include "world/scene.h"
#include "world/world.h"

// The first field in which two worlds (and their scenes) differ, bit for bit,
// as a readable line; empty when they agree in every particle and spring in
// use, every skin triangle and every cell list head. References are compared
// as pool positions, bodies as registry positions. `b`'s cell heads are those
// its reference stepper keeps.
std::string firstDifference(const World& a, const Scene& sa, const World& b, const Scene& sb,
                            const reference::Stepper& bHeads);
