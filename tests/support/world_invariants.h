#pragma once

#include <string>

class World;
struct Scene;

// What a sound world keeps true between steps, for tests and fuzz targets to
// assert after anything that changes it. Each group can be left out where a
// caller knows it does not hold yet (a snapshot just read keeps its stored
// cells until the next step refiles them).
namespace invariants {

enum Check : unsigned {
  // Pool counts within their limits, every particle's index its slot, list and
  // triangle counts within their capacities. Always checked: the other groups
  // walk what these bound.
  kPools = 0,
  // Each in-use particle's two spring lists name live, active springs of
  // which it is that end, once each; springCount is their sum; every active
  // spring is listed by both ends; springEndsBelow bounds every listed end.
  kSpringLists = 1u << 0,
  // Each cell list is well formed (in-use particles filed under that cell, no
  // particle twice, no loop) and every in-use particle is in its cell's list.
  kGrid = 1u << 1,
  // Every active, free particle is filed under the cell its position maps to.
  // Fixed ones are left out: the step never refiles a fixed particle, and the
  // emitter moves its own without refiling it. Once released, the emitter's
  // particle is free, and a step in which the emitter moved it leaves it
  // misfiled until the next step's sweep refiles it: check after a step in
  // which its movement keys were up.
  kCellsMatchPositions = 1u << 2,
  // Positions, velocities and impulses of the particles in use are finite.
  kFinite = 1u << 3,
  // Skin triangles name in-use particles and springs; a visible triangle is
  // listed by each of its edges, and a spring lists only visible triangles
  // that have it as an edge, once each.
  kSkin = 1u << 4,
  // The pair bits of two ends joined by an active spring are clear (unless
  // either end is a launcher projectile, which meets everything).
  kPairs = 1u << 5,
  // Registered bodies are set, and a particle's owner is a registered body.
  kBodies = 1u << 6,
  kAll = kSpringLists | kGrid | kCellsMatchPositions | kFinite | kSkin | kPairs | kBodies,
};

// The first violation found, described with the particle, spring, cell or
// triangle concerned; empty when the world is sound. The scene's groups are
// checked only with a scene.
std::string firstViolation(const World& world, unsigned checks = kAll);
std::string firstViolation(const World& world, const Scene& scene, unsigned checks = kAll);

}  // namespace invariants
