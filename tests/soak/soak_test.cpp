// A long chaotic run of the real libraries: models placed and released,
// balls built and thrown, the push beam fired, the emitter moved and
// shedding, neighbours linked and the world saved and read back, all chosen
// by a seeded generator, with the world's invariants checked as it goes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bodies/body.h"
#include "bodies/emitter_body.h"
#include "bodies/launcher_body.h"
#include "bodies/walker_body.h"
#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "platform/virtual_keys.h"
#include "tests/model/world_state.h"
#include "tests/platform/scripted_platform.h"
#include "tests/support/world_invariants.h"
#include "tools/assets/models.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

namespace {

// splitmix64: a fixed sequence for a seed on every platform, unlike the
// standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // 24 random bits scaled exactly into [lo, hi).
  float between(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
  }

 private:
  std::uint64_t state_;
};

constexpr std::uint64_t kDefaultSeed = 20261218;

// VARDELIX_SOAK_SEED picks another run to explore locally.
std::uint64_t soakSeed() {
  const char* text = std::getenv("VARDELIX_SOAK_SEED");
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : kDefaultSeed;
}

// The generated models, read once in a folder of their own (the reader and
// placement write their logs under the working folder's data/).
class SoakTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    previous_ = std::filesystem::current_path();
    folder_ =
        std::filesystem::temp_directory_path() / ("vardelix-soak-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "data" / "model");
    ASSERT_TRUE(writeModels(folder_.string()));
    std::filesystem::current_path(folder_);
    const char* paths[] = {"data/model/Blue.ms3d", "data/model/Green.ms3d", "data/model/gman.ms3d"};
    for (int m = 0; m < 3; ++m) {
      models_[m] = std::make_unique<Model>();
      ASSERT_TRUE(models_[m]->read(paths[m], *textures_)) << paths[m];
    }
  }
  static void TearDownTestSuite() {
    for (auto& m : models_) m.reset();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(folder_);
  }

  static std::filesystem::path previous_;
  static std::filesystem::path folder_;
  static std::unique_ptr<ScriptedTextures> textures_;
  static std::unique_ptr<Model> models_[3];
};

std::filesystem::path SoakTest::previous_;
std::filesystem::path SoakTest::folder_;
std::unique_ptr<ScriptedTextures> SoakTest::textures_ = std::make_unique<ScriptedTextures>();
std::unique_ptr<Model> SoakTest::models_[3];

// What happened during a run, to show it was as chaotic as it claims.
struct RunCounts {
  int modelsPlaced = 0;
  int modelsRefused = 0;
  int modelsDeferred = 0;  // held back while the scene is kept small
  int releases = 0;
  int ballsBuilt = 0;
  int beamSteps = 0;
  int emitterSteps = 0;
  int links = 0;
  int reloads = 0;
  int mostParticles = 0;
  int mostSprings = 0;
};

const int kEmitterMoveKeys[] = {kVkI, kVkK, kVkJ, kVkL, kVkY, kVkH};
const int kPlayerKeys[] = {kVkW, kVkA, kVkS, kVkD, kVkSpace, kVkUp, kVkDown, kVkLeft, kVkRight};
const int kWalkerKeys[] = {kVkW, kVkA, kVkS, kVkD, kVkSpace};

// The start-up scene's cast (the launcher with its player, the emitter, a
// walker on a placed model) in a world of its own, then driven step by step:
// every kEventEvery steps the generator picks the next event, and keys and
// buttons it presses stay down for a number of steps it picks too.
class ChaoticScene {
 public:
  static constexpr int kEventEvery = 25;
  static constexpr int kFirstParticles = 800;
  static constexpr int kCastBodies = 3;
  // About what the largest ball adds.
  static constexpr int kBallParticles = 250;
  static constexpr int kBallSprings = 2500;
  int floodFrom = 17500;

  ChaoticScene(std::uint64_t seed, Model* const models[3], int threads)
      : random_(seed), models_{models[0], models[1], models[2]} {
    world.setStepThreads(threads);
    auto* launcher = new LauncherBody(world, input_, cursor_);
    launcher_.reset(launcher);
    world.registerBody(launcher);
    if (Particle* player = world.createParticle(200.0f, 1.0f, 500.0f))
      launcher->addParticle(player);
    emitter_ = std::make_unique<EmitterBody>(world, input_);
    world.registerBody(emitter_.get());
    walker_ = std::make_unique<WalkerBody>(input_);
    world.registerBody(walker_.get());
    placeModel(world, scene, log_, *models_[0], 600.0f, 40.0f, 600.0f, walker_.get());
  }

  // Runs `steps` steps, once; after every `checkEvery`-th it calls check,
  // which returns false to stop.
  template <typename Check>
  void run(int steps, int checkEvery, Check check) {
    for (int s = 0; s < steps; ++s) {
      if (s % kEventEvery == 0) event(s);
      // The emitter moves its particle after the sweep; one step without its
      // movement keys lets the sweep refile it before the check.
      const bool checkNext = (s + 1) % checkEvery == 0;
      for (int k = 0; k < 256; ++k) keys_[k] = s < keyUntil_[k] ? 1 : 0;
      if (checkNext)
        for (int k : kEmitterMoveKeys) keys_[k] = 0;
      for (int b = 0; b < 2; ++b) buttons_[b] = s < buttonUntil_[b] ? 1 : 0;
      counts.beamSteps += buttons_[0] | buttons_[1];
      counts.emitterSteps += keys_[kVkG];
      world.step();
      counts.mostParticles = std::max(counts.mostParticles, world.particleCount);
      counts.mostSprings = std::max(counts.mostSprings, world.springCount);
      if (checkNext && !check(s + 1)) return;
    }
  }

  // The bodies the placements made; the first three are the cast's own.
  ~ChaoticScene() {
    for (int b = kCastBodies; b < world.bodyCount; ++b) delete world.bodies[b];
  }
  ChaoticScene(const ChaoticScene&) = delete;
  ChaoticScene& operator=(const ChaoticScene&) = delete;

  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  RunCounts counts;

 private:
  void hold(int key, int from, int steps) { keyUntil_[key] = from + steps; }

  // The step's cost grows with the particles in use, so the scene grows to
  // a moderate size first and floods the pools only over its last steps
  // (past the limit, creations are refused as the program refuses them).
  int particleBudget(int step) const {
    const int steady = kFirstParticles + step / 25;
    return step < floodFrom ? steady : steady + 4 * (step - floodFrom);
  }
  // Whether the scene may grow by about this much now; springs are held to
  // ten per particle, about as many as a ball has.
  bool roomFor(int step, int particles, int springs) const {
    const int budget = particleBudget(step);
    return world.particleCount + particles <= budget && world.springCount + springs <= 10 * budget;
  }

  void event(int now) {
    // The flood drops rings in one event of three, hangs up models in one of
    // six and links at every link event, besides the rest.
    int pick = random_.below(12);
    if (now >= floodFrom) {
      const int flood = random_.below(6);
      if (flood < 2)
        pick = 9;
      else if (flood == 2)
        pick = 0;
    }
    switch (pick) {
      case 0:
      case 1: {  // a model hung up somewhere over the floor
        Model& model = *models_[random_.below(3)];
        const float x = random_.between(50.0f, 950.0f);
        const float y = random_.between(20.0f, 400.0f);
        const float z = random_.between(50.0f, 950.0f);
        const PlacementCounts size = placementCounts(world, scene, model, x, y, z);
        if (!roomFor(now, size.particles, size.springs)) {
          ++counts.modelsDeferred;
        } else {
          // Refused whole when a pool or list would overflow.
          const int before = world.particleCount;
          placeModelInNewBody(world, scene, log_, model, x, y, z);
          ++(world.particleCount > before ? counts.modelsPlaced : counts.modelsRefused);
        }
        break;
      }
      case 2:
        releaseFixed(world);
        ++counts.releases;
        break;
      case 3: {  // a ball, thrown
        const int before = world.particleCount;
        if (!roomFor(now, kBallParticles, kBallSprings)) break;
        buildBall(world, random_.between(100.0f, 900.0f), random_.between(60.0f, 500.0f),
                  random_.between(100.0f, 900.0f), random_.between(30.0f, 60.0f));
        if (world.particleCount == before) break;
        ++counts.ballsBuilt;
        const Vec3 throwAt{random_.between(-60.0f, 60.0f), random_.between(-20.0f, 80.0f),
                           random_.between(-60.0f, 60.0f)};
        for (int i = before; i < world.particleCount; ++i) world.particles[i].velocity = throwAt;
        break;
      }
      case 4:
      case 5:  // the beam, aimed somewhere, fired for a while
        cursor_.cursorX = random_.below(640);
        cursor_.cursorY = random_.below(480);
        buttonUntil_[random_.below(2)] = now + 5 + random_.below(60);
        break;
      case 6:
      case 7:  // the emitter wanders and sheds
        hold(kEmitterMoveKeys[random_.below(6)], now, 10 + random_.below(80));
        if (random_.below(3) != 0 && roomFor(now, 1, 0)) hold(kVkG, now, 20 + random_.below(120));
        break;
      case 8:  // the player looks round and walks, the walker with the same keys
        cursor_.cursorX = random_.below(640);
        cursor_.cursorY = random_.below(480);
        hold(kPlayerKeys[random_.below(9)], now, 5 + random_.below(100));
        hold(kWalkerKeys[random_.below(5)], now, 5 + random_.below(100));
        break;
      case 9:  // a lone particle dropped in, as the add-particle key makes
        if (!roomFor(now, 1, 0)) break;
        if (now >= floodFrom && world.particleCount >= kMaxParticles) {
          // The particle pool is full: the flood fills the springs' next.
          linkNeighbours(world);
          ++counts.links;
          break;
        }
        if (now >= floodFrom) {  // or, in the flood, a ring of them
          buildRing(world, random_.between(100.0f, 900.0f), random_.between(50.0f, 600.0f),
                    random_.between(100.0f, 900.0f), random_.between(20.0f, 200.0f),
                    20 + random_.below(200));
          break;
        }
        world.createParticle(random_.between(0.0f, 1000.0f), random_.between(50.0f, 600.0f),
                             random_.between(0.0f, 1000.0f), 1, Color3{0.5f, 0.0f, 0.0f}, 60.0f, 2);
        break;
      case 10:
        // Linking ties every particle to a few near and far ones.
        if ((now >= floodFrom || random_.below(4) == 0) &&
            roomFor(now, 0, 2 * world.particleCount)) {
          linkNeighbours(world);
          ++counts.links;
        }
        break;
      default:
        if (random_.below(4) == 0) reload();
        break;
    }
  }

  // Saved and read back over itself, as the save and reload keys do.
  void reload() {
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    ASSERT_TRUE(saveSnapshot(world, scene, out));
    std::fclose(out);
    std::FILE* in = fmemopen(data, size, "rb");
    EXPECT_TRUE(loadSnapshot(world, scene, in));
    std::fclose(in);
    std::free(data);
    ++counts.reloads;
  }

  Random random_;
  Model* models_[3];
  std::uint8_t keys_[256] = {};
  std::uint8_t buttons_[2] = {};
  int keyUntil_[256] = {};
  int buttonUntil_[2] = {};
  InputState input_{keys_, buttons_};
  ScriptedCursor cursor_;
  LogStream log_;
  std::unique_ptr<LauncherBody> launcher_;
  std::unique_ptr<EmitterBody> emitter_;
  std::unique_ptr<WalkerBody> walker_;
};

TEST_F(SoakTest, TwentyThousandChaoticStepsKeepTheWorldSound) {
  const std::uint64_t seed = soakSeed();
  SCOPED_TRACE("seed " + std::to_string(seed));
  Model* const models[3] = {models_[0].get(), models_[1].get(), models_[2].get()};
  ChaoticScene run(seed, models, 1);
  int checks = 0;
  run.run(20000, 1000, [&](int step) {
    ++checks;
    const std::string violation = invariants::firstViolation(run.world, run.scene);
    EXPECT_EQ(violation, "") << "after step " << step;
    return violation.empty();
  });
  EXPECT_EQ(checks, 20);
  const RunCounts& c = run.counts;
  std::printf(
      "placed %d (refused %d, deferred %d), released %d, balls %d, beam steps %d, "
      "emitter steps %d, links %d, reloads %d, most particles %d, most springs %d\n",
      c.modelsPlaced, c.modelsRefused, c.modelsDeferred, c.releases, c.ballsBuilt, c.beamSteps,
      c.emitterSteps, c.links, c.reloads, c.mostParticles, c.mostSprings);
  // The run did what it claims, and filled both pools on the way.
  EXPECT_GT(c.modelsPlaced, 0);
  EXPECT_GT(c.modelsRefused, 0);
  EXPECT_GT(c.releases, 0);
  EXPECT_GT(c.ballsBuilt, 0);
  EXPECT_GT(c.beamSteps, 0);
  EXPECT_GT(c.emitterSteps, 0);
  EXPECT_GT(c.links, 0);
  EXPECT_GT(c.reloads, 0);
  EXPECT_EQ(c.mostParticles, kMaxParticles);
  EXPECT_EQ(c.mostSprings, kMaxSprings);
  int broken = 0;
  for (int j = 0; j < run.world.springCount; ++j) broken += run.world.springs[j].active == 0;
  EXPECT_GT(broken, 0);
}

// The same seed gives the same run, whatever the number of step threads: a
// short one, flooded early so that it fills the pools too.
TEST_F(SoakTest, RunIsFixedByItsSeed) {
  Model* const models[3] = {models_[0].get(), models_[1].get(), models_[2].get()};
  auto digest = [&](int threads, std::uint64_t seed) {
    ChaoticScene run(seed, models, threads);
    run.floodFrom = 500;
    run.run(2000, 2000, [](int) { return true; });
    EXPECT_EQ(run.world.particleCount, kMaxParticles);
    return worldState(run.world, run.scene);
  };
  const std::string serial = digest(1, kDefaultSeed);
  EXPECT_TRUE(serial == digest(4, kDefaultSeed));
  EXPECT_FALSE(serial == digest(1, kDefaultSeed + 1));
}

}  // namespace
