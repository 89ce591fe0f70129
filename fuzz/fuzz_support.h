#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/support/world_invariants.h"
#include "world/scene.h"
#include "world/world.h"

namespace fuzzsupport {

// Materials name textures; a fuzz target reads no picture files.
class NoTextures final : public TextureUploads {
 public:
  void uploadTexture(TextureKind, std::uint32_t* names, const char*, int index) override {
    names[index] = 0;
  }
};

inline bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A fault the sanitizers cannot see: say what it is and stop, so the fuzzer
// keeps the input.
[[noreturn]] inline void fault(const std::string& what) {
  std::fprintf(stderr, "fuzz: %s\n", what.c_str());
  std::abort();
}

// The invariants after a load, a placement, a command or a step. A world
// brought in from a file keeps non-finite values it came with (the step
// stops such a particle where it is), so finiteness is checked only of a
// world that started finite; and a snapshot just read keeps its stored cells
// until a step refiles them.
inline void expectSound(const World& world, const Scene& scene, unsigned checks,
                        const char* after) {
  const std::string why = invariants::firstViolation(world, scene, checks);
  if (!why.empty()) fault(std::string(after) + ": " + why);
}

// A world and scene made fresh as the program's restart makes them: init
// on both, and the bodies registered in it freed when done (the program keeps
// its bodies for the whole run). Each slot's pair is allocated once: a new
// World per input costs more than the rest of a run under the sanitizers,
// and init leaves nothing of the input before.
class FreshWorld {
 public:
  explicit FreshWorld(int slot = 0) : world(*worlds()[slot]), scene(*scenes()[slot]) {
    world.init(kWorldExtent, kWorldExtent, kWorldExtent, kWorldCellSize, kWorldCellSize,
               kWorldCellSize);
    scene.init();
  }
  FreshWorld(const FreshWorld&) = delete;
  FreshWorld& operator=(const FreshWorld&) = delete;
  ~FreshWorld() {
    for (int b = 0; b < world.bodyCount; ++b) delete world.bodies[b];
    world.bodyCount = 0;
  }

  static constexpr int kSlots = 3;
  World& world;
  Scene& scene;

 private:
  static World** worlds() {
    static World* all[kSlots] = {new World, new World, new World};
    return all;
  }
  static Scene** scenes() {
    static Scene* all[kSlots] = {new Scene, new Scene, new Scene};
    return all;
  }
};

}  // namespace fuzzsupport
