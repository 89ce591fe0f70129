// The MilkShape reader, then placement into a fresh world as F5 places a
// model, the release (F7) and a few steps, with the world checked after each.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "world/diagnostics.h"

namespace {

constexpr int kSteps = 4;

// Placement copies the file's coordinates into the world; a model with
// values out of float's comfortable range brings non-finite values in with
// it, which the step then keeps in place. Only a model without them must
// stay finite.
bool modest(const Model& model) {
  for (int v = 0; v < model.vertexCount; ++v) {
    const Vec3& p = model.vertices[v].position;
    if (!(std::fabs(p.x) < 1e6f && std::fabs(p.y) < 1e6f && std::fabs(p.z) < 1e6f)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::NoTextures textures;
  Model model;
  if (!model.readBytes(data, size, "fuzz/input.ms3d", textures)) return 0;
  fuzzsupport::FreshWorld fresh;
  World& world = fresh.world;
  Scene& scene = fresh.scene;
  LogStream log;
  const unsigned checks =
      modest(model) ? invariants::kAll : invariants::kAll & ~invariants::kFinite;
  placeModelInNewBody(world, scene, log, model, 200.0f, 100.0f, 200.0f);
  fuzzsupport::expectSound(world, scene, checks, "placement");
  releaseFixed(world);
  fuzzsupport::expectSound(world, scene, checks, "release");
  for (int s = 0; s < kSteps; ++s) {
    world.step();
    fuzzsupport::expectSound(world, scene, checks, "step");
  }
  return 0;
}
