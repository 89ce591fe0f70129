#pragma once

#include <cstdint>
#include <memory>

#include "world/world.h"

// A frozen copy of the world step, spring breaking and grid filing as they
// were before the step was rearranged for speed: records walked one by one,
// cell lists followed from their heads. Tests step a second World with it and
// compare the two bit for bit. It keeps its own cell heads and breaking stack
// and uses only the records' fields, so it cannot change with the real step.
namespace reference {

class Stepper {
 public:
  // Copies the world's current cell lists (their heads; the links are the
  // particles' nextInCell).
  explicit Stepper(World& w);

  void step();
  void refile(Particle* p);
  void breakSpring(Spring* s);

  // -1 for an empty cell.
  std::int32_t head(std::int64_t cell) const { return heads_[cell]; }

 private:
  struct Frame {
    Spring* spring;
    Particle* particle;
    int countBefore;
    int stage;
  };

  void cellOf(const Vec3& position, int cell[3]) const;
  void pushCell(const int cell[3], Particle* p);
  void unlinkCell(const int cell[3], Particle* p);
  void contactForce(Particle& p, Particle& q);
  void integrate(Particle& p);
  void walls(Particle& p);
  void springForce(Spring& s);
  bool dropFromList(Particle* p, Spring* s, bool firstList);
  void pushBreakFrame(Spring* s);
  void pushCollapseFrame(Particle* p);
  void runBreaking();

  World& w_;
  std::unique_ptr<std::int32_t[]> heads_;
  std::unique_ptr<Frame[]> stack_;
  int depth_ = 0;
};

}  // namespace reference
