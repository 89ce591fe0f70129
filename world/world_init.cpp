#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "world/refusal.h"
#include "world/step_threads.h"
#include "world/world.h"

World::World() {
  init(kWorldExtent, kWorldExtent, kWorldExtent, kWorldCellSize, kWorldCellSize, kWorldCellSize);
}

void World::init(float extentX, float extentY, float extentZ, float cellX, float cellY,
                 float cellZ) {
  std::fill(std::begin(particles), std::end(particles), Particle{});
  std::fill(std::begin(springs), std::end(springs), Spring{});
  ++springChanges;
  pairTable.clearAll();
  clearGrid();
  extent = Vec3{extentX, extentY, extentZ};
  cellSize = Vec3{cellX, cellY, cellZ};
  inverseCellSize = Vec3{1.0f / cellX, 1.0f / cellY, 1.0f / cellZ};
  particleCount = 0;
  springCount = 0;
  bodyCount = 0;
  gravity = kGravity;
  timeStep = kTimeStep;
  contactDistance = kContactDistance;
  contactStiffness = kContactStiffness;
  damping = kDamping;
  for (int i = 0; i < kMaxParticles; ++i) particles[i].index = i;
  for (int i = 0; i < kMaxSprings; ++i) springs[i].index = i;
  std::fill(std::begin(bodies), std::end(bodies), nullptr);
  breakDepth = 0;
  pairTable.clearAll();
  pairTable.springEndsBelow = 0;  // every spring list is empty again
}

bool World::registerBody(BodyHooks* b) {
  // A null entry would be called by the step; a full registry has no slot.
  if (b == nullptr || bodyCount >= kMaxBodies) {
    reportRefusal(Refusal::kBodyRegistry);
    return false;
  }
  bodies[bodyCount] = b;
  ++bodyCount;
  return true;
}

void* World::operator new(std::size_t size) {
  // calloc hands out large blocks as fresh zero pages, touched only when used.
  void* p = std::calloc(1, size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void World::operator delete(void* p) {
  std::free(p);
}
