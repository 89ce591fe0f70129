#pragma once

#include <cstdint>
#include <vector>

#include "world/world.h"

// The straightforward sweep the step is measured against: the same grid (one
// head per cell, lists threaded through the particles), the same pair table
// and the same in-order sweep, on records that are plain structs holding what
// the step reads. Built from a world; the breaking of a spring only switches
// it off and drops it from its end's list.
class PlainSweep {
 public:
  explicit PlainSweep(const World& w);
  void step();

 private:
  struct Particle {
    Vec3 position, velocity, impulse;
    float mass, velocityWeight, impulseWeight;
    bool active, fixed, marked;
    int cell[3];
    std::int32_t next;
    std::vector<int> springsAsFirst;
  };
  struct Spring {
    int first, second;
    float restLength, breakLength, stiffness, impulseStiffness;
    bool active;
  };

  void contact(Particle& p, Particle& q);
  void spring(int index);
  void integrate(Particle& p);
  void refile(int index);

  std::vector<Particle> particles_;
  std::vector<Spring> springs_;
  std::vector<std::int32_t> heads_;
  std::vector<std::uint64_t> pairs_;
  Vec3 extent_, inverseCellSize_;
  float gravity_, timeStep_, contactDistance_, contactStiffness_, damping_;
};
