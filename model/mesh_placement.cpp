/*
 * Places a mesh in a new body and, when it does not fit, words the refusal for the user. The cheap
 * yes-or-no answer comes from placementRefusal; only after a refusal are the needs counted and
 * compared pool by pool, so the text can say what is short and by how much. An empty string means
 * no refusal was found.
 */
#include "model/mesh_placement.h"

#include <string>
#include <vector>

#include "model/placement.h"
#include "world/limits.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

struct PoolNeed {
  const char* name;
  int needed;
  int used;
  int capacity;
  bool shrinksWithScale;  // a smaller mesh is cut into fewer pieces
};

}  // namespace

std::string meshPlacementRefusal(const World& world, const Scene& scene, const Model& model,
                                 float x, float y, float z) {
  if (world.bodyCount >= kMaxBodies)
    return "the mesh cannot be placed: all " + std::to_string(kMaxBodies) + " bodies are in use";
  const std::string reason = placementRefusal(world, scene, model, x, y, z);
  if (reason.empty()) return reason;

  const PlacementCounts counts = placementCounts(world, scene, model, x, y, z);
  const PoolNeed pools[] = {
      {"particles", counts.particles, world.particleCount, kMaxParticles, true},
      {"springs", counts.springs, world.springCount, kMaxSprings, true},
      {"skin triangles", counts.skinTriangles, scene.triangleCount, kMaxSkinTriangles, true},
      {"texture groups", counts.textureGroups, scene.groupCount, kMaxTextureGroups, false},
  };
  std::string over;
  bool scaleHelps = false;
  for (const PoolNeed& p : pools) {
    // With a capacity of 1000, 900 used and 150 needed, 100 are free and the text says 50 too
    // many. An incomplete count is worded as a lower bound.
    const int free = p.capacity - p.used;
    if (p.needed <= free) continue;
    if (!over.empty()) over += ", and ";
    over += (counts.complete ? "" : "more than ") + std::to_string(p.needed) + " " + p.name +
            " where " + std::to_string(free) + " of " + std::to_string(p.capacity) + " are free (" +
            (counts.complete ? "" : "over ") + std::to_string(p.needed - free) + " too many)";
    // One short pool that shrinks with scale is enough for the hint; texture groups alone never
    // give it.
    scaleHelps |= p.shrinksWithScale;
  }
  // Not a full pool: a particle's or a spring's own list, or a broken model.
  if (over.empty()) return "the mesh cannot be placed: " + reason;
  std::string text = "the mesh is too big to place: it needs " + over;
  if (scaleHelps) text += "; a smaller scale makes fewer particles";
  return text;
}

Body* placeMesh(World& world, Scene& scene, LogStream& log, Model& model, float x, float y, float z,
                std::string& refusal) {
  // Must run before placement, which fills the same pools this measures.
  refusal = meshPlacementRefusal(world, scene, model, x, y, z);
  // Placement refuses the very same models, and logs its own line for them.
  return placeModelInNewBody(world, scene, log, model, x, y, z);
}
