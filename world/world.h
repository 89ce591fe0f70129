#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "world/body_hooks.h"
#include "world/breaking.h"
#include "world/limits.h"
#include "world/pair_table.h"
#include "world/particle.h"
#include "world/spatial_grid.h"
#include "world/spring.h"
#include "world/step_scratch.h"
#include "world/vec3.h"

class PairFlagCache;
class StepThreads;

// The program's world: a 1000-unit box filed in cells of 10.
inline constexpr float kWorldExtent = 1000.0f;
inline constexpr float kWorldCellSize = 10.0f;

// The step's parameters as init sets them; only snapshot loading replaces
// timeStep, contactDistance and contactStiffness.
inline constexpr float kGravity = -0.1f;  // per step, times the particle's mass
inline constexpr float kTimeStep = 0.05f;
inline constexpr float kContactDistance = 10.0f;  // closer particles repel
inline constexpr float kContactStiffness = 1.1f;
inline constexpr float kDamping = 0.998f;  // of every velocity component, per step

// The simulated box: the particle and spring pools, the body registry, the
// pair table, the grid and the step's parameters. A program has one, with
// static storage; tests and tools build as many as they like with new. Either
// way the memory starts zeroed, which the grid relies on (an empty cell is
// zero), and most of it is never touched.
class World {
 public:
  // Runs init with the program's extents and cell sizes, so every World
  // starts initialised.
  World();
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Zeroed memory whose untouched pages stay unallocated.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  Vec3 extent;
  Particle particles[kMaxParticles];
  int particleCount = 0;
  Spring springs[kMaxSprings];
  int springCount = 0;
  // Counts the changes to springs and to the particles' springsAsFirst
  // lists: every World function that writes them adds one, so the step may
  // keep what it learnt of them while the count stands. Write them only
  // through those functions, or add one after. Breaking, which only takes
  // springs out, notes instead the particle whose list it changed (by pool
  // index): springDrops counts the notes, of which the last kSpringDropLog
  // are kept, note k at springDropRows[k % kSpringDropLog].
  std::uint64_t springChanges = 0;
  static constexpr int kSpringDropLog = 1024;
  int springDropRows[kSpringDropLog] = {};
  std::uint64_t springDrops = 0;
  BodyHooks* bodies[kMaxBodies] = {};
  int bodyCount = 0;
  PairTable pairTable;
  SpatialGrid grid;
  Vec3 cellSize;
  Vec3 inverseCellSize;
  float gravity = kGravity;
  float timeStep = kTimeStep;
  float contactDistance = kContactDistance;
  float contactStiffness = kContactStiffness;
  float damping = kDamping;

  // Where the grid reports a particle missing from its cell list and snapshot
  // loading says why it refused a file; none skips the line. The program
  // points it at its debug file. init leaves it as it is.
  std::FILE* diagnostics = nullptr;

  void init(float extentX, float extentY, float extentZ, float cellX, float cellY, float cellZ);

  // Creation: each shorter form supplies defaults and calls the next longer
  // one. Each returns none (nullptr) and creates nothing when its pool or a
  // spring list is full.
  Particle* createParticle(float x, float y, float z);
  Particle* createParticle(float x, float y, float z, std::uint8_t visible);
  Particle* createParticle(float x, float y, float z, std::uint8_t visible, const Color3& color,
                           float size);
  Particle* createParticle(float x, float y, float z, std::uint8_t visible, const Color3& color,
                           float size, int minSprings);
  Particle* createParticle(float x, float y, float z, std::uint8_t visible, const Color3& color,
                           float size, int minSprings, std::uint8_t spawnCheck);
  Spring* createSpring(Particle* a, Particle* b, float restLength, float minLength,
                       float breakLength, float stiffness, float impulseStiffness);
  Spring* createSpring(Particle* a, Particle* b, float restLength, float minLength,
                       float breakLength, float stiffness, float impulseStiffness,
                       std::uint8_t visible);
  Spring* createSpring(Particle* a, Particle* b, float restLength, float minLength,
                       float breakLength, float stiffness, float impulseStiffness,
                       std::uint8_t visible, const Color3& color);
  Particle* findParticleAt(float x, float y, float z);
  Spring* findSpring(Particle* a, Particle* b);

  // Registry: refuses (returns false) past kMaxBodies.
  bool registerBody(BodyHooks* b);

  // Spatial grid.
  void cellOf(const Vec3& position, int cell[3]) const;
  void pushCell(const int cell[3], Particle* p);
  void unlinkCell(const int cell[3], Particle* p);
  void refile(Particle* p);
  void clearGrid();

  // Pair table.
  static std::int64_t pairBit(const Particle& p, const Particle& q) {
    return std::int64_t{p.index} * kMaxParticles + q.index;
  }
  void updatePairs(Particle* p);
  void rebuildPairs();
  // Open during runs of creations; see PairFlagCache. None otherwise.
  PairFlagCache* pairFlags = nullptr;

  // Breaking.
  void breakSpring(Spring* s);
  void removeSpring(Particle* p, Spring* s, bool firstList);

  // One simulation step.
  void step();
  // Threads the step spreads its force search over (clamped to 1 ..
  // kMaxStepThreads); 1 is the serial path. The result does not depend on it.
  // Call between steps.
  void setStepThreads(int count);
  int stepThreads() const { return stepThreadCount; }
  // True while the step's helpers watch for its next job rather than sleep:
  // only during the parts of a step they share.
  bool stepTeamHeld() const;

  // Work stack of breakSpring/removeSpring.
  BreakFrame breakStack[kBreakStackCapacity];
  int breakDepth = 0;

 private:
  friend struct StepPass;

  int stepThreadCount = 1;
  std::unique_ptr<StepThreads> stepTeam;
  StepScratch stepScratch;

  // The sweep exactly as written: every scan walks the cell lists as they
  // are at that moment. The step falls back on it where what it found in
  // advance could differ.
  void stepInOrder();

  void updatePairsCached(Particle* p, int n);
  void pushBreakFrame(Spring* s);
  void pushCollapseFrame(Particle* p);
  bool dropFromList(Particle* p, Spring* s, bool firstList);
  // Notes that p's springsAsFirst lost a spring. A spring that breaks is
  // first taken out of its first end's list, so switching it off needs none.
  void noteSpringDrop(const Particle* p);
  void runBreaking();
};
