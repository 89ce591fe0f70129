// The snapshot reader, then steps and the key commands that create, link
// and release (F4, F6, F7, F8) and the save and reload of P and R, in an
// order the input chooses; the world is checked after each, and at the end
// a save, reloaded into a fresh world and saved again, gives the same bytes.
//
// Input: one byte n, then n % 16 command bytes, then the snapshot.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "model/builders.h"
#include "world/snapshot.h"

namespace {

std::vector<std::uint8_t> save(const World& world, const Scene& scene) {
  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* file = open_memstream(&buffer, &length);
  if (!file) fuzzsupport::fault("open_memstream");
  const bool saved = saveSnapshot(world, scene, file);
  std::fclose(file);
  std::vector<std::uint8_t> bytes(buffer, buffer + length);
  std::free(buffer);
  // Whatever the world holds after a load and the commands can be saved.
  if (!saved) fuzzsupport::fault("the world could not be saved");
  return bytes;
}

bool load(World& world, Scene& scene, const std::uint8_t* data, std::size_t size) {
  if (size == 0) return false;
  std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
  if (!file) fuzzsupport::fault("fmemopen");
  const bool loaded = loadSnapshot(world, scene, file);
  std::fclose(file);
  return loaded;
}

bool positionsFinite(const World& world) {
  for (int i = 0; i < world.particleCount; ++i)
    if (!fuzzsupport::finite(world.particles[i].position)) return false;
  return true;
}

// Runs one command; true when it stepped.
bool run(World& world, Scene& scene, std::uint8_t command) {
  switch (command % 6) {
    case 0:
      for (int s = 0; s <= command / 6 % 4; ++s) world.step();
      return true;
    case 1:  // F4
      world.createParticle(200.0f, 200.0f, 200.0f, 1, Color3{0.5f, 0.0f, 0.0f}, 60.0f, 2);
      break;
    case 2:  // F6
      linkNeighbours(world);
      break;
    case 3:  // F7
      releaseFixed(world);
      break;
    case 4:  // F8
      buildBall(world, 100.0f, 150.0f, 100.0f, 50.0f);
      break;
    case 5: {  // P, then R
      const std::vector<std::uint8_t> bytes = save(world, scene);
      if (!load(world, scene, bytes.data(), bytes.size()))
        fuzzsupport::fault("a saved world was refused");
      break;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t commandCount = data[0] % 16;
  if (size < 1 + commandCount) return 0;
  const std::uint8_t* commands = data + 1;
  const std::uint8_t* snapshot = commands + commandCount;
  const std::size_t snapshotSize = size - 1 - commandCount;

  fuzzsupport::FreshWorld fresh;
  World& world = fresh.world;
  Scene& scene = fresh.scene;
  if (!load(world, scene, snapshot, snapshotSize)) return 0;
  // The loader takes a file's spring lists and skin as they are once their
  // references are in range and breaking can follow them, and its numbers as
  // they are (a spring of NaN stiffness, say), so only what a step or a
  // command could trip over is asked of a loaded world.
  const unsigned loaded = invariants::kPools | invariants::kGrid | invariants::kBodies;
  // A particle whose motion runs out of range keeps its place: positions stay
  // finite when they and the walls start so, though a velocity may not
  // between steps (a force from a later particle in the sweep).
  const bool placesFinite = positionsFinite(world) && fuzzsupport::finite(world.extent);
  fuzzsupport::expectSound(world, scene, loaded, "load");
  // Right after a step every free particle is filed under its position's
  // cell; a release (F7) frees fixed particles the step left where they were
  // filed, until the next step.
  for (std::size_t c = 0; c < commandCount; ++c) {
    const std::uint8_t command = commands[c];
    const bool stepped = run(world, scene, command);
    const std::string after = "command " + std::to_string(command % 6);
    fuzzsupport::expectSound(
        world, scene, stepped ? loaded | invariants::kCellsMatchPositions : loaded, after.c_str());
    if (placesFinite && !positionsFinite(world))
      fuzzsupport::fault(after + ": a position not finite");
  }

  // Loading files every particle afresh under its stored cell, so the
  // order within a cell list (each particle's stored next one) is the
  // loader's after one reload; from there on a save reloads and saves as
  // the same bytes.
  const std::vector<std::uint8_t> first = save(world, scene);
  fuzzsupport::FreshWorld once(1);
  if (!load(once.world, once.scene, first.data(), first.size()))
    fuzzsupport::fault("a saved world was refused by a fresh one");
  fuzzsupport::expectSound(once.world, once.scene, loaded, "reload");
  const std::vector<std::uint8_t> second = save(once.world, once.scene);
  fuzzsupport::FreshWorld twice(2);
  if (!load(twice.world, twice.scene, second.data(), second.size()))
    fuzzsupport::fault("a reloaded world's save was refused");
  if (save(twice.world, twice.scene) != second)
    fuzzsupport::fault("a reloaded world saves other bytes when reloaded");
  return 0;
}
