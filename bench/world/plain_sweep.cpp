/*
 * Copies a world into plain records and advances the copy step by step, leaving the world itself
 * untouched. In index order, step pushes a free particle off its paired neighbours in the
 * surrounding cells, applies the springs it is the first end of, then moves it and files it under
 * its new cell. Forces go straight into both ends' velocity and impulse, so later particles see
 * what earlier ones did and the order is part of the result. Cells, lists and springs refer to one
 * another by index, a negative one ending a list; the pair table is never rebuilt.
 */
#include "bench/world/plain_sweep.h"

#include <algorithm>
#include <cmath>

namespace {

// Numbers cells with z running fastest, so (0, 1, 2) is kGridZ + 2. The constructor asks the
// world's grid for its heads by the same number, so the two layouts must agree.
std::int64_t linear(const int c[3]) {
  return (std::int64_t{c[0]} * kGridY + c[1]) * kGridZ + c[2];
}

// Gives the cell one up from the truncated quotient: t 3.7 gives 4, -0.5 gives 1, -1.5 gives 0.
// Written as !(t > -2), the first test also catches NaN, and both tests run before the cast, which
// is undefined for values an int cannot hold.
int axis(float v, float inverse, int cells) {
  float t = v * inverse;
  if (!(t > -2.0f)) return 0;
  if (t >= static_cast<float>(cells)) return cells - 1;
  return std::clamp(static_cast<int>(t) + 1, 0, cells - 1);
}

}  // namespace

PlainSweep::PlainSweep(const World& w)
    : heads_(kGridCells, -1),
      pairs_(w.pairTable.words, w.pairTable.words + std::size(w.pairTable.words)),
      extent_(w.extent),
      inverseCellSize_(w.inverseCellSize),
      gravity_(w.gravity),
      timeStep_(w.timeStep),
      contactDistance_(w.contactDistance),
      contactStiffness_(w.contactStiffness),
      damping_(w.damping) {
  for (int i = 0; i < w.particleCount; ++i) {
    const ::Particle& p = w.particles[i];
    Particle q{p.position,       p.velocity,
               p.impulse,        p.mass,
               p.velocityWeight, p.impulseWeight,
               p.active != 0,    p.fixed != 0,
               isMarked(p),      {p.cell[0], p.cell[1], p.cell[2]},
               p.nextInCell,     {}};
    // Pointers become indices into springs_, which works because the loop below copies the springs
    // in the same order, switched-off ones included.
    for (int k = 0; k < p.springsAsFirstCount; ++k)
      q.springsAsFirst.push_back(static_cast<int>(p.springsAsFirst[k] - w.springs));
    particles_.push_back(std::move(q));
    // Particles sharing a cell just store the same head again; cells without a particle keep -1.
    if (cellInGrid(p.cell)) heads_[linear(p.cell)] = w.grid.head(linear(p.cell));
  }
  for (int k = 0; k < w.springCount; ++k) {
    const ::Spring& s = w.springs[k];
    springs_.push_back(Spring{static_cast<int>(s.first - w.particles),
                              static_cast<int>(s.second - w.particles), s.restLength, s.breakLength,
                              s.stiffness, s.impulseStiffness, s.active != 0});
  }
}

void PlainSweep::contact(Particle& p, Particle& q) {
  if (!p.active || !q.active) return;
  float dx = p.position.x - q.position.x;
  float dy = p.position.y - q.position.y;
  float dz = p.position.z - q.position.z;
  float r2 = dx * dx + dy * dy + dz * dz;
  if (!(r2 < contactDistance_ * contactDistance_)) return;
  // The floor of 0.1 keeps the division defined when two particles coincide. With a contact
  // distance of 10 and r 6, the penetration is 4 and the force 16 times the stiffness.
  float r = std::max(std::sqrt(r2), 0.1f);
  float penetration = contactDistance_ - r;
  float magnitude = penetration * std::fabs(penetration) * contactStiffness_;
  if (p.marked || q.marked) magnitude *= 3.0f;
  Vec3 f{(dx / r) * magnitude, (dy / r) * magnitude, (dz / r) * magnitude};
  if (!p.fixed) {
    p.velocity = Vec3{p.velocity.x + f.x, p.velocity.y + f.y, p.velocity.z + f.z};
    p.impulse = Vec3{p.impulse.x + f.x, p.impulse.y + f.y, p.impulse.z + f.z};
  }
  if (!q.fixed) {
    q.velocity = Vec3{q.velocity.x - f.x, q.velocity.y - f.y, q.velocity.z - f.z};
    q.impulse = Vec3{q.impulse.x - f.x, q.impulse.y - f.y, q.impulse.z - f.z};
  }
}

void PlainSweep::spring(int index) {
  Spring& s = springs_[index];
  if (!s.active) return;
  Particle& a = particles_[s.first];
  Particle& b = particles_[s.second];
  float dx = a.position.x - b.position.x;
  float dy = a.position.y - b.position.y;
  float dz = a.position.z - b.position.z;
  float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > s.breakLength) {
    s.active = false;
    auto& list = a.springsAsFirst;
    // The index must be in the list, as erasing the end iterator is undefined; step takes it from
    // this same list.
    list.erase(std::find(list.begin(), list.end(), index));
    return;
  }
  if (!(length > 0.0f)) return;
  // Positive when the spring is too short: rest length 10 and length 8 give 2, which pushes the
  // ends apart.
  float deviation = s.restLength - length;
  Vec3 f{(dx / length) * deviation, (dy / length) * deviation, (dz / length) * deviation};
  if (!a.fixed) {
    a.velocity = Vec3{a.velocity.x + f.x * s.stiffness, a.velocity.y + f.y * s.stiffness,
                      a.velocity.z + f.z * s.stiffness};
    a.impulse = Vec3{a.impulse.x + f.x * s.impulseStiffness, a.impulse.y + f.y * s.impulseStiffness,
                     a.impulse.z + f.z * s.impulseStiffness};
  }
  if (!b.fixed) {
    b.velocity = Vec3{b.velocity.x - f.x * s.stiffness, b.velocity.y - f.y * s.stiffness,
                      b.velocity.z - f.z * s.stiffness};
    b.impulse = Vec3{b.impulse.x - f.x * s.impulseStiffness, b.impulse.y - f.y * s.impulseStiffness,
                     b.impulse.z - f.z * s.impulseStiffness};
  }
}

void PlainSweep::integrate(Particle& p) {
  float scale = timeStep_ / p.mass;
  Vec3& x = p.position;
  Vec3& v = p.velocity;
  x = Vec3{x.x + scale * (v.x * p.velocityWeight + p.impulse.x * p.impulseWeight),
           x.y + scale * (v.y * p.velocityWeight + p.impulse.y * p.impulseWeight),
           x.z + scale * (v.z * p.velocityWeight + p.impulse.z * p.impulseWeight)};
  // The move above used the velocity from before damping and gravity. The impulse counts for one
  // move only and is then cleared.
  v = Vec3{v.x * damping_, v.y * damping_ + gravity_ * p.mass, v.z * damping_};
  p.impulse = Vec3{};
  // A wall acts only on a particle moving outwards, and turns it back with 0.3 of its speed. The
  // floor slows sideways motion too: v (5, -10, 0) at y -2 becomes (1.5, 3, 0) at y 0.
  if (x.x < 0.0f && v.x < 0.0f) x.x = 0.0f, v.x *= -0.3f;
  if (x.x > extent_.x && v.x > 0.0f) v.x *= -0.3f, x.x = extent_.x;
  if (x.y < 0.0f && v.y < 0.0f) x.y = 0.0f, v.x *= 0.3f, v.y *= -0.3f, v.z *= 0.3f;
  if (x.y > extent_.y && v.y > 0.0f) v.y *= -0.3f, x.y = extent_.y;
  if (x.z < 0.0f && v.z < 0.0f) x.z = 0.0f, v.z *= -0.3f;
  if (x.z > extent_.z && v.z > 0.0f) v.z *= -0.3f, x.z = extent_.z;
}

void PlainSweep::refile(int index) {
  Particle& p = particles_[index];
  int c[3] = {axis(p.position.x, inverseCellSize_.x, kGridX),
              axis(p.position.y, inverseCellSize_.y, kGridY),
              axis(p.position.z, inverseCellSize_.z, kGridZ)};
  if (c[0] == p.cell[0] && c[1] == p.cell[1] && c[2] == p.cell[2]) return;
  // Points at the link itself, so a particle at the head is unlinked the same way as one further
  // down.
  std::int32_t* link = &heads_[linear(p.cell)];
  while (*link >= 0 && *link != index) link = &particles_[*link].next;
  if (*link == index) *link = p.next;
  std::copy(c, c + 3, p.cell);
  // New arrivals go to the front, which sets the order in which later contacts are applied.
  p.next = heads_[linear(c)];
  heads_[linear(c)] = index;
}

void PlainSweep::step() {
  const int n = static_cast<int>(particles_.size());
  for (int i = 0; i < n; ++i) {
    Particle& p = particles_[i];
    if (p.active && !p.fixed) {
      const std::int64_t row = std::int64_t{i} * kMaxParticles;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            int c[3] = {p.cell[0] + dx, p.cell[1] + dy, p.cell[2] + dz};
            if (!cellInGrid(c)) continue;
            for (std::int32_t q = heads_[linear(c)]; q >= 0; q = particles_[q].next) {
              // Row i holds one bit per particle: with 5000 to a row, i 1 and q 70 give bit 5070,
              // which is bit 14 of word 79.
              std::int64_t bit = row + q;
              if ((pairs_[bit >> 6] >> (bit & 63)) & 1u) contact(p, particles_[q]);
            }
          }
    }
    // Runs for a fixed particle as well, since its springs still act on the other end.
    for (std::size_t k = 0; k < p.springsAsFirst.size(); ++k) spring(p.springsAsFirst[k]);
    if (p.active && !p.fixed) {
      integrate(p);
      refile(i);
    }
  }
}
