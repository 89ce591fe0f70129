#pragma once

#include <string>

#include "model/model.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/world.h"

class Body;

// Turns the model into fixed particles, springs and skin triangles of world
// and scene, offset by (x, y, z); everything made is added to body. A
// placement that would overflow a pool or list is refused whole, before
// anything is created, with one line in the placement log written to log.
void placeModel(World& world, Scene& scene, LogStream& log, const Model& model, float x, float y,
                float z, Body* body);
// Creates and registers a plain Body in world, then places the model into it.
// Returns the body, or none when the registry is full (nothing is placed then).
Body* placeModelInNewBody(World& world, Scene& scene, LogStream& log, const Model& model, float x,
                          float y, float z);
// Why placing the model at (x, y, z) into world and scene now would be
// refused, or empty when it fits every pool and list. Creates nothing.
std::string placementRefusal(const World& world, const Scene& scene, const Model& model, float x,
                             float y, float z);

// What placing the model at (x, y, z) into world and scene now would add to each pool, counted as
// if every pool were kPoolScale times its size (and no list had a limit), so a
// refusal can say by how much a model is too big. Creates nothing.
struct PlacementCounts {
  static constexpr int kPoolScale = 16;
  int particles = 0;
  int springs = 0;
  int skinTriangles = 0;
  int textureGroups = 0;
  // False when the count stopped at an enlarged pool or at a broken model:
  // the figures are then lower bounds.
  bool complete = true;
};
PlacementCounts placementCounts(const World& world, const Scene& scene, const Model& model, float x,
                                float y, float z);

// Places one triangle, cutting edges longer than 10 at their midpoints.
void placeTriangle(World& world, Scene& scene, Particle* c0, Particle* c1, Particle* c2,
                   const float s[3], const float t[3], Body* body);

float distance(const Particle& a, const Particle& b);
