// Timing of the world step on the lattice scene, the pair table rebuild at
// full pools, and start-up initialisation; resident memory after start-up.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/world/plain_sweep.h"
#include "world/lattice.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

// Resident set size in kB, from /proc/self/status.
long residentKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmRSS:", 6) == 0) std::sscanf(line + 6, "%ld", &kb);
  std::fclose(f);
  return kb;
}

// The bench's world and scene, constructed before main as the program's are,
// so the resident size at start is the program's.
World world;
Scene scene;

// Taken before any benchmark runs: the world and scene are constructed,
// nothing else.
long residentAtStart = 0;

void BM_StepLattice(benchmark::State& state) {
  world.init(1000, 1000, 1000, 10, 10, 10);
  buildLattice(world);
  for (auto _ : state) world.step();
  state.counters["springs"] = world.springCount;
  state.counters["per_spring"] =
      benchmark::Counter(world.springCount, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepLattice)->Unit(benchmark::kMillisecond);
// The first twenty steps of a fresh lattice, for the instruction count: the
// first step also lists the pair table's gaps, once for the table's state.
BENCHMARK(BM_StepLattice)->Iterations(20)->Unit(benchmark::kMillisecond);

// The lattice stepped by the world and by the straightforward sweep, side by
// side in the same iterations; the time shown is the world's, `ratio` the
// world's time over the sweep's. The argument is the step's thread count.
void BM_StepAgainstPlainSweep(benchmark::State& state) {
  world.init(1000, 1000, 1000, 10, 10, 10);
  buildLattice(world);
  world.setStepThreads(static_cast<int>(state.range(0)));
  PlainSweep sweep(world);
  double stepSeconds = 0, sweepSeconds = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    sweep.step();
    auto t1 = Clock::now();
    world.step();
    auto t2 = Clock::now();
    double s = std::chrono::duration<double>(t2 - t1).count();
    sweepSeconds += std::chrono::duration<double>(t1 - t0).count();
    stepSeconds += s;
    state.SetIterationTime(s);
  }
  state.counters["sweep_ms"] = 1e3 * sweepSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = stepSeconds / sweepSeconds;
  world.setStepThreads(1);
}
BENCHMARK(BM_StepAgainstPlainSweep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The baseline alone.
void BM_PlainSweepLattice(benchmark::State& state) {
  world.init(1000, 1000, 1000, 10, 10, 10);
  buildLattice(world);
  PlainSweep sweep(world);
  for (auto _ : state) sweep.step();
}
BENCHMARK(BM_PlainSweepLattice)->Unit(benchmark::kMillisecond);

// Full pools: the lattice, topped up to 5000 particles. With spawnCheck on
// every particle, or with all of them spawned at one spot (an emitter's worst
// case: every pair is close).
void fillPools(int spawnMode) {
  world.init(1000, 1000, 1000, 10, 10, 10);
  buildLattice(world);
  while (world.particleCount < kMaxParticles)
    world.createParticle(100.0f + static_cast<float>(world.particleCount % 50), 500, 100);
  for (int i = 0; i < world.particleCount; ++i) {
    Particle& p = world.particles[i];
    p.fixed = i % 7 == 0;
    if (i % 101 == 0) p.color.green = markerGreen;
    p.spawnCheck = spawnMode != 0;
    if (spawnMode == 2) p.spawnPosition = Vec3{500.0f + 0.001f * static_cast<float>(i % 13), 5, 5};
  }
}

void BM_RebuildPairsFullPools(benchmark::State& state) {
  fillPools(static_cast<int>(state.range(0)));
  for (auto _ : state) world.rebuildPairs();
  state.counters["particles"] = world.particleCount;
  state.counters["springs"] = world.springCount;
}
BENCHMARK(BM_RebuildPairsFullPools)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Re-initialising the already resident world and scene.
void BM_InitWorldAndScene(benchmark::State& state) {
  for (auto _ : state) {
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_InitWorldAndScene)->Unit(benchmark::kMillisecond);

// Construction on fresh memory, as at start-up: includes the first touch of
// every page (and the record defaults written once before init).
void BM_ConstructWorldAndSceneCold(benchmark::State& state) {
  for (auto _ : state) {
    auto w = std::make_unique<World>();
    auto s = std::make_unique<Scene>();
    benchmark::DoNotOptimize(w.get());
    benchmark::DoNotOptimize(s.get());
  }
}
BENCHMARK(BM_ConstructWorldAndSceneCold)->Unit(benchmark::kMillisecond)->Iterations(10);

// What a World brings into memory when it is made: the pages init writes.
void BM_WorldResidentWhenMade(benchmark::State& state) {
  long grown = 0;
  for (auto _ : state) {
    long before = residentKb();
    auto w = std::make_unique<World>();
    grown = residentKb() - before;
    benchmark::DoNotOptimize(w.get());
  }
  state.counters["world_resident_MB"] = static_cast<double>(grown) / 1024.0;
  state.counters["world_MB"] = static_cast<double>(sizeof(World)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_WorldResidentWhenMade)->Iterations(1);

void BM_ResidentAfterStartup(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(residentAtStart);
  state.counters["rss_MB"] = static_cast<double>(residentAtStart) / 1024.0;
  state.counters["world_MB"] = static_cast<double>(sizeof(World)) / (1024.0 * 1024.0);
  state.counters["scene_MB"] = static_cast<double>(sizeof(Scene)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ResidentAfterStartup)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  residentAtStart = residentKb();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
