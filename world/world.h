#pragma once

#include <cstdint>
#include <cstring>

#include "world/limits.h"
#include "world/vec3.h"

class Body;
struct Spring;
struct SkinTriangle;

// A point mass. Fields keep their documented defaults in every pool slot after
// World::init. References are plain pointers into the pools; nullptr is none.
struct Particle {
  Vec3 position;
  Vec3 velocity;  // persistent: damped, takes gravity, spring and contact force
  Vec3 impulse;   // per step: moves the particle once, then cleared
  float mass = 1.0f;
  float velocityWeight = 1.0f;
  float impulseWeight = 0.05f;
  float frictionFactor = 0.3f;  // stored, not read by the step
  float bounceFactor = -0.3f;   // stored, not read by the step
  std::uint8_t active = 0;
  std::uint8_t visible = 1;
  Color3 color{0.0f, 1.0f, 0.0f};
  float size = 10.0f;
  std::uint8_t fixed = 0;
  int cell[3] = {-1, -1, -1};  // grid cell the particle is filed under, each axis offset by one
  std::uint8_t spawnCheck = 0;
  Vec3 spawnPosition;
  Spring* springsAsFirst[kSpringListCapacity] = {};
  int springsAsFirstCount = 0;
  Spring* springsAsSecond[kSpringListCapacity] = {};
  int springsAsSecondCount = 0;
  int springCount = 0;           // always springsAsFirstCount + springsAsSecondCount
  std::int32_t nextInCell = -1;  // pool index of the next particle in the cell list; -1 is none
  int minSprings = 0;
  std::uint8_t collapsed = 0;
  int index = 0;  // pool position, set once by World::init
  Body* body = nullptr;
};

// An elastic link. first precedes second in the particle pool.
struct Spring {
  Particle* first = nullptr;
  Particle* second = nullptr;
  SkinTriangle* triangles[kTrianglesPerSpring] = {};
  int triangleCount = 0;
  float restLength = 10.0f;
  float minLength = 8.0f;  // stored and saved, read by no operation
  float breakLength = 12.0f;
  float stiffness = 1.0f;         // as held: creation multiplies the argument by 6
  float impulseStiffness = 1.0f;  // likewise
  std::uint8_t active = 0;
  std::uint8_t visible = 1;
  Color3 color{0.0f, 1.0f, 0.0f};
  int index = 0;
};

// True when the particle is one of the launcher's projectiles: its green is
// markerGreen bit for bit.
inline bool isMarked(const Particle& p) {
  std::uint32_t a, b;
  float m = markerGreen;
  std::memcpy(&a, &p.color.green, 4);
  std::memcpy(&b, &m, 4);
  return a == b;
}

// 5000 x 5000 bits: bit (P, Q) says whether P's scan applies contact with Q.
struct PairTable {
  static constexpr std::int64_t kBits = std::int64_t{kMaxParticles} * kMaxParticles;
  std::uint64_t words[(kBits + 63) / 64];

  // Positions outside the table are ignored (get reads false): with indices
  // below the particle pool limit none can occur.
  bool get(std::int64_t position) const;
  void set(std::int64_t position, bool value);
  void clearAll();
};

// Cell list heads as 32-bit pool indices (-1 is an empty cell), which keeps the
// 16.5 M heads at 66 MB.
struct SpatialGrid {
  std::int32_t heads[kGridCells];
};

class World {
 public:
  // Runs init with the program's extents 1000 and cell sizes 10, so every
  // World (the global one and any a test builds) starts initialised.
  World();

  Vec3 extent;
  Particle particles[kMaxParticles];
  int particleCount = 0;
  Spring springs[kMaxSprings];
  int springCount = 0;
  Body* bodies[kMaxBodies] = {};
  int bodyCount = 0;
  PairTable pairTable;
  SpatialGrid grid;
  Vec3 cellSize;
  Vec3 inverseCellSize;
  float gravity = -0.1f;
  float timeStep = 0.05f;
  float contactDistance = 10.0f;
  float contactStiffness = 1.1f;
  float damping = 0.998f;

  void init(float extentX, float extentY, float extentZ, float cellX, float cellY, float cellZ);

  // Creation: the five and three forms. Each returns none (nullptr) and creates
  // nothing when its pool or a spring list is full.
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
  bool registerBody(Body* b);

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

  // Breaking.
  void breakSpring(Spring* s);
  void removeSpring(Particle* p, Spring* s, bool firstList);

  // One simulation step.
  void step();

  // Work stack of breakSpring/removeSpring. Collapses nest (a break inside a
  // removal inside a break), so they run on this preallocated stack rather
  // than the call stack. Each collapsing frame is a distinct particle (the
  // collapse happens once), so the depth never exceeds this bound.
  struct BreakFrame {
    Spring* spring;      // the spring being broken; none in a collapse frame
    Particle* particle;  // the collapsing particle; none in a break frame
    Spring* lastBroken;  // collapse frames: the entry broken last, to detect no progress
    int stage;
  };
  static constexpr int kBreakStackCapacity = 2 * kMaxParticles + 4;
  BreakFrame breakStack[kBreakStackCapacity];
  int breakDepth = 0;

 private:
  void pushBreakFrame(Spring* s);
  void pushCollapseFrame(Particle* p);
  bool dropFromList(Particle* p, Spring* s, bool firstList);
  void runBreaking();
};

// Skin triangle list maintenance used by breaking and by the skin store.
void hideTriangle(SkinTriangle* t);
bool addTriangleRef(Spring* s, SkinTriangle* t);
void removeTriangleRef(Spring* s, SkinTriangle* t);

// The one world, constructed (and initialised with extents 1000 and cell
// sizes 10) before main, ahead of the scene.
extern World world;
