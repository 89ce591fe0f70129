// Key commands and loads that work on the whole world: neighbour linking,
// model placement and snapshot loading.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "tests/model/link_neighbours_reference.h"
#include "world/diagnostics.h"
#include "world/lattice.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

namespace {

class NoTextures final : public TextureUploads {
 public:
  void uploadTexture(TextureKind, std::uint32_t*, const char*, int) override {}
};

World world;
Scene scene;

// The world's current state as snapshot bytes, to restore between runs.
std::vector<char> saveWorld() {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  saveSnapshot(world, scene, f);
  std::fclose(f);
  std::vector<char> bytes(data, data + size);
  std::free(data);
  return bytes;
}

void loadWorld(std::vector<char>& bytes) {
  std::FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
  loadSnapshot(world, scene, f);
  std::fclose(f);
}

void fresh() {
  world.init(1000, 1000, 1000, 10, 10, 10);
  scene.init();
}

// 5000 particles, no springs: 0 the lattice's grid 7 apart topped up, 1 all
// within a cube of side 5 (every pair nearer than 10).
void buildNeighbourScene(int kind) {
  fresh();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(0.0f, 5.0f);
  for (int i = 0; i < kMaxParticles; ++i) {
    if (kind == 0)
      world.createParticle(300.0f + 7.0f * static_cast<float>(i % 17),
                           6.0f + 7.0f * static_cast<float>(i / 17 % 17),
                           300.0f + 7.0f * static_cast<float>(i / 289));
    else
      world.createParticle(500.0f + jitter(random), 500.0f + jitter(random),
                           500.0f + jitter(random));
  }
}

// Links the scene `state.range(0)` names (2: the lattice) with `link`, each
// iteration from the same unlinked world.
void linkScene(benchmark::State& state, void (*link)(World&)) {
  const int kind = static_cast<int>(state.range(0));
  if (kind == 2) {
    fresh();
    buildLattice(world);
  } else {
    buildNeighbourScene(kind);
  }
  std::vector<char> before = saveWorld();
  for (auto _ : state) {
    state.PauseTiming();
    loadWorld(before);
    state.ResumeTiming();
    link(world);
  }
}

void BM_LinkNeighbours(benchmark::State& state) {
  linkScene(state, linkNeighbours);
  state.counters["particles"] = world.particleCount;
  state.counters["springs"] = world.springCount;
}
BENCHMARK(BM_LinkNeighbours)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The first implementation, kept in the tests, on the same scenes (not the
// crowd: it takes seconds there).
void BM_LinkNeighboursReference(benchmark::State& state) {
  linkScene(state, linkNeighboursReference);
}
BENCHMARK(BM_LinkNeighboursReference)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PlaceTwoSpheres(benchmark::State& state) {
  Model model;
  NoTextures textures;
  const std::string path = std::string(VARDELIX_SHARED_DIR) + "/corpus/ms3d/twospheres.ms3d";
  if (!model.read(path.c_str(), textures)) {
    state.SkipWithError("no corpus");
    return;
  }
  LogStream log;
  for (auto _ : state) {
    state.PauseTiming();
    fresh();
    state.ResumeTiming();
    placeModelInNewBody(world, scene, log, model, 200, 100, 200);
  }
  state.counters["particles"] = world.particleCount;
  state.counters["springs"] = world.springCount;
}
BENCHMARK(BM_PlaceTwoSpheres)->Unit(benchmark::kMillisecond);

void BM_LoadFullSnapshot(benchmark::State& state) {
  buildNeighbourScene(0);
  linkNeighbours(world);
  std::vector<char> bytes = saveWorld();
  for (auto _ : state) loadWorld(bytes);
  state.counters["particles"] = world.particleCount;
  state.counters["springs"] = world.springCount;
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadFullSnapshot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
