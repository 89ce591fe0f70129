/*
 * Carries out one simulation step on a single thread, strictly in pool order. Each particle goes
 * through its contacts, the springs in its first list, motion, walls, refiling in the grid and its
 * body's hook before the next one starts, so later particles already see the earlier ones moved.
 * The stepper owns the cell heads, while the links between particles live in the World; both
 * change together in pushCell and unlinkCell. A spring stretched too far breaks in the middle of
 * the step, and a stack of frames follows the collapses this sets off.
 */
#include "tests/world/reference/step_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "world/scene.h"
#include "world/spatial_grid.h"

namespace reference {

namespace {

constexpr float kMinContactDistance = 0.1f;
constexpr float kMarkerContactFactor = 3.0f;
constexpr float kWallBounce = -0.3f;
constexpr float kFloorFriction = 0.3f;
constexpr float kFreedSkinParticleSize = 40.0f;
// Enough for the deepest nesting: a particle collapses only once, and each collapse has one spring
// frame above it, which makes 2 * kMaxParticles + 1 with the first spring.
constexpr int kStackCapacity = 2 * kMaxParticles + 4;

bool finite3(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool inGrid(const int cell[3]) {
  return cell[0] >= 0 && cell[0] < kGridX && cell[1] >= 0 && cell[1] < kGridY && cell[2] >= 0 &&
         cell[2] < kGridZ;
}

std::int64_t linear(int cx, int cy, int cz) {
  return (std::int64_t{cx} * kGridY + cy) * kGridZ + cz;
}

// Cell 0 holds what lies well below the box. Truncation goes toward zero, so a scaled value of
// -1.5 gives 0, while both -0.5 and 0.5 give 1 and 4.5 gives 5.
int axisCell(float coordinate, float inverseSize, int cells) {
  float v = coordinate * inverseSize;
  if (!(v > -2.0f)) return 0;
  if (v >= static_cast<float>(cells)) return cells - 1;
  int c = static_cast<int>(v) + 1;
  return std::clamp(c, 0, cells - 1);
}

void dropTriangleRef(Spring* s, SkinTriangle* t) {
  if (s == nullptr) return;
  for (int k = 0; k < s->triangleCount && k < kTrianglesPerSpring; ++k) {
    if (s->triangles[k] != t) continue;
    s->triangles[k] = s->triangles[s->triangleCount - 1];
    --s->triangleCount;
    s->visible = 1;
    return;
  }
}

void hideSkinTriangle(SkinTriangle* t) {
  if (t == nullptr) return;
  t->visible = 0;
  for (Spring* edge : t->edges)
    if (edge != nullptr) dropTriangleRef(edge, t);
}

void hideTrianglesOf(Spring* s) {
  int i = 0;
  while (i < s->triangleCount && i < kTrianglesPerSpring) {
    SkinTriangle* t = s->triangles[i];
    if (t == nullptr) {
      ++i;
      continue;
    }
    const int before = s->triangleCount;
    hideSkinTriangle(t);
    // A triangle whose edges do not include s leaves the count as it was. Dropping it here makes
    // every round shorten the list; without that the loop would not end.
    if (s->triangleCount >= before) dropTriangleRef(s, t);
    i = 0;
  }
}

}  // namespace

Stepper::Stepper(World& w)
    : w_(w),
      heads_(std::make_unique<std::int32_t[]>(kGridCells)),
      stack_(std::make_unique<Frame[]>(kStackCapacity)) {
  // Only cells that some particle names are copied from the world's grid. Particles filed in that
  // grid afterwards do not reach heads_, so build the stepper once the scene is complete.
  std::fill(heads_.get(), heads_.get() + kGridCells, -1);
  for (const Particle& p : w.particles)
    if (inGrid(p.cell)) {
      const std::int64_t c = linear(p.cell[0], p.cell[1], p.cell[2]);
      heads_[c] = w.grid.head(c);
    }
}

void Stepper::cellOf(const Vec3& position, int cell[3]) const {
  cell[0] = axisCell(position.x, w_.inverseCellSize.x, kGridX);
  cell[1] = axisCell(position.y, w_.inverseCellSize.y, kGridY);
  cell[2] = axisCell(position.z, w_.inverseCellSize.z, kGridZ);
}

// New arrivals go to the front. The order within a cell is the order in which contacts are added
// up, so it affects the rounding of the result.
void Stepper::pushCell(const int cell[3], Particle* p) {
  if (p == nullptr || !inGrid(cell)) return;
  std::int32_t& head = heads_[linear(cell[0], cell[1], cell[2])];
  p->nextInCell = head;
  head = static_cast<std::int32_t>(p - w_.particles);
}

void Stepper::unlinkCell(const int cell[3], Particle* p) {
  if (p == nullptr) return;
  std::int32_t self = static_cast<std::int32_t>(p - w_.particles);
  if (inGrid(cell)) {
    std::int32_t& head = heads_[linear(cell[0], cell[1], cell[2])];
    if (head == self) {
      head = p->nextInCell;
      p->nextInCell = -1;
      return;
    }
    std::int32_t previous = head;
    for (int guard = 0; previous >= 0 && previous < kMaxParticles && guard < kMaxParticles;
         ++guard) {
      Particle& q = w_.particles[previous];
      if (q.nextInCell == self) {
        q.nextInCell = p->nextInCell;
        p->nextInCell = -1;
        return;
      }
      previous = q.nextInCell;
    }
  }
  if (w_.diagnostics != nullptr) std::fputs("!NOT FOUND!\n", w_.diagnostics);
}

void Stepper::refile(Particle* p) {
  if (p == nullptr) return;
  int next[3];
  cellOf(p->position, next);
  // Staying in the same cell keeps the particle's place in the chain; unlinking and pushing again
  // would move it to the front.
  if (next[0] == p->cell[0] && next[1] == p->cell[1] && next[2] == p->cell[2]) return;
  unlinkCell(p->cell, p);
  p->cell[0] = next[0];
  p->cell[1] = next[1];
  p->cell[2] = next[2];
  pushCell(p->cell, p);
}

void Stepper::contactForce(Particle& p, Particle& q) {
  if (!p.active || !q.active) return;
  float dx = p.position.x - q.position.x;
  float dy = p.position.y - q.position.y;
  float dz = p.position.z - q.position.z;
  float r2 = dx * dx + dy * dy + dz * dz;
  // Negated so that a NaN distance is turned away too. With a contact distance of 10 and stiffness
  // 1.1, particles 6 apart overlap by 4 and push with 16 * 1.1 = 17.6, or 52.8 if one is marked.
  if (!(r2 < w_.contactDistance * w_.contactDistance)) return;
  float r = std::sqrt(r2);
  if (r < kMinContactDistance) r = kMinContactDistance;
  float penetration = w_.contactDistance - r;
  float magnitude = penetration * std::fabs(penetration) * w_.contactStiffness;
  if (isMarked(p) || isMarked(q)) magnitude *= kMarkerContactFactor;
  float fx = (dx / r) * magnitude;
  float fy = (dy / r) * magnitude;
  float fz = (dz / r) * magnitude;
  if (!p.fixed) {
    p.velocity.x += fx;
    p.velocity.y += fy;
    p.velocity.z += fz;
    p.impulse.x += fx;
    p.impulse.y += fy;
    p.impulse.z += fz;
  }
  if (!q.fixed) {
    q.velocity.x -= fx;
    q.velocity.y -= fy;
    q.velocity.z -= fz;
    q.impulse.x -= fx;
    q.impulse.y -= fy;
    q.impulse.z -= fz;
  }
}

void Stepper::integrate(Particle& p) {
  float scale = w_.timeStep / p.mass;
  Vec3 position{
      p.position.x + scale * (p.velocity.x * p.velocityWeight + p.impulse.x * p.impulseWeight),
      p.position.y + scale * (p.velocity.y * p.velocityWeight + p.impulse.y * p.impulseWeight),
      p.position.z + scale * (p.velocity.z * p.velocityWeight + p.impulse.z * p.impulseWeight)};
  // The move above uses the velocity before damping and gravity, so this step's gravity shows in
  // the position one step later.
  Vec3 velocity{p.velocity.x * w_.damping, p.velocity.y * w_.damping, p.velocity.z * w_.damping};
  velocity.y += w_.gravity * p.mass;
  p.impulse = Vec3{};
  // A particle with a result that is not finite stays where it was and loses its velocity and
  // impulse.
  if (!finite3(position) || !finite3(velocity)) {
    p.velocity = Vec3{};
    return;
  }
  p.position = position;
  p.velocity = velocity;
}

void Stepper::walls(Particle& p) {
  Vec3& x = p.position;
  Vec3& v = p.velocity;
  const Vec3& e = w_.extent;
  // A wall acts only on a particle outside it and still moving outward. At x = -1 with velocity
  // -10 it is put back to 0 and leaves at 3; one already coming back is left alone.
  if (x.x < 0.0f && v.x < 0.0f) {
    x.x = 0.0f;
    v.x *= kWallBounce;
  }
  if (x.x > e.x && v.x > 0.0f) {
    v.x *= kWallBounce;
    x.x = e.x;
  }
  if (x.y < 0.0f && v.y < 0.0f) {
    x.y = 0.0f;
    v.x *= kFloorFriction;
    v.y *= kWallBounce;
    v.z *= kFloorFriction;
  }
  if (x.y > e.y && v.y > 0.0f) {
    v.y *= kWallBounce;
    x.y = e.y;
  }
  if (x.z < 0.0f && v.z < 0.0f) {
    x.z = 0.0f;
    v.z *= kWallBounce;
  }
  if (x.z > e.z && v.z > 0.0f) {
    v.z *= kWallBounce;
    x.z = e.z;
  }
}

void Stepper::springForce(Spring& s) {
  if (!s.active) return;
  Particle* a = s.first;
  Particle* b = s.second;
  if (a == nullptr || b == nullptr) return;
  float dx = a->position.x - b->position.x;
  float dy = a->position.y - b->position.y;
  float dz = a->position.z - b->position.z;
  float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > s.breakLength) {
    breakSpring(&s);
    return;
  }
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  // Positive when the spring is too short. With rest length 7, length 8 and stiffness 6 it is -1,
  // and each free end gains a velocity of 6 toward the other.
  float deviation = s.restLength - length;
  float fx = (dx / length) * deviation;
  float fy = (dy / length) * deviation;
  float fz = (dz / length) * deviation;
  if (!a->fixed) {
    a->velocity.x += fx * s.stiffness;
    a->velocity.y += fy * s.stiffness;
    a->velocity.z += fz * s.stiffness;
    a->impulse.x += fx * s.impulseStiffness;
    a->impulse.y += fy * s.impulseStiffness;
    a->impulse.z += fz * s.impulseStiffness;
  }
  if (!b->fixed) {
    b->velocity.x -= fx * s.stiffness;
    b->velocity.y -= fy * s.stiffness;
    b->velocity.z -= fz * s.stiffness;
    b->impulse.x -= fx * s.impulseStiffness;
    b->impulse.y -= fy * s.impulseStiffness;
    b->impulse.z -= fz * s.impulseStiffness;
  }
}

void Stepper::step() {
  for (int i = 0; i < w_.particleCount && i < kMaxParticles; ++i) {
    Particle& p = w_.particles[i];
    if (p.active && !p.fixed) {
      const std::int64_t row = std::int64_t{i} * kMaxParticles;
      for (int dx = -1; dx <= 1; ++dx) {
        int cx = p.cell[0] + dx;
        if (cx < 0 || cx >= kGridX) continue;
        for (int dy = -1; dy <= 1; ++dy) {
          int cy = p.cell[1] + dy;
          if (cy < 0 || cy >= kGridY) continue;
          for (int dz = -1; dz <= 1; ++dz) {
            int cz = p.cell[2] + dz;
            if (cz < 0 || cz >= kGridZ) continue;
            std::int32_t q = heads_[linear(cx, cy, cz)];
            int walkLeft = kMaxParticles;
            while (q >= 0 && q < kMaxParticles && walkLeft-- > 0) {
              Particle& other = w_.particles[q];
              // An ordinary pair of moving particles has its bit in the lower row alone and so is
              // worked at most once a step. Marked moving pairs have both bits and can be worked
              // twice.
              if (w_.pairTable.get(row + q)) contactForce(p, other);
              q = other.nextInCell;
            }
          }
        }
      }
    }
    // Runs for inactive and fixed particles too. When a spring breaks, the last one of the list
    // moves into slot k and is passed over until the next step.
    for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k) {
      Spring* s = p.springsAsFirst[k];
      if (s != nullptr) springForce(*s);
    }
    if (p.active) {
      if (!p.fixed) {
        integrate(p);
        walls(p);
        refile(&p);
      }
      // Called after refiling, so a position changed by the hook reaches the grid only at the
      // particle's next refile.
      if (p.body != nullptr) p.body->particleHook(w_, p);
    }
  }
  for (int b = 0; b < w_.bodyCount && b < kMaxBodies; ++b)
    if (w_.bodies[b] != nullptr) w_.bodies[b]->stepHook(w_);
}

bool Stepper::dropFromList(Particle* p, Spring* s, bool firstList) {
  if (p == nullptr) return false;
  Spring** list = firstList ? p->springsAsFirst : p->springsAsSecond;
  int& count = firstList ? p->springsAsFirstCount : p->springsAsSecondCount;
  int found = -1;
  for (int k = 0; k < count && k < kSpringListCapacity; ++k) {
    if (list[k] == s) {
      found = k;
      break;
    }
  }
  // A nested collapse may have taken the spring off this end already.
  if (found < 0) return false;
  list[found] = list[count - 1];
  --count;
  --p->springCount;
  if (p->springCount == 0 && p->visible == 0) {
    p->visible = 1;
    p->size = kFreedSkinParticleSize;
  }
  // Returns true once per particle, because collapsed is set here. With minSprings 2, going from
  // three springs to two is enough.
  if (p->springCount <= p->minSprings && p->collapsed == 0) {
    p->collapsed = 1;
    return true;
  }
  return false;
}

void Stepper::pushBreakFrame(Spring* s) {
  if (depth_ >= kStackCapacity) return;
  stack_[depth_++] = Frame{s, nullptr, -1, 0};
}

void Stepper::pushCollapseFrame(Particle* p) {
  if (depth_ >= kStackCapacity) return;
  stack_[depth_++] = Frame{nullptr, p, -1, 0};
}

void Stepper::runBreaking() {
  int base = depth_ - 1;
  while (depth_ > base && depth_ > 0) {
    Frame& f = stack_[depth_ - 1];
    if (f.spring != nullptr) {
      Spring* s = f.spring;
      Particle* earlier = s->first;
      Particle* later = s->second;
      // The lower index keeps the spring in springsAsFirst and the higher in springsAsSecond,
      // whichever end is named first.
      if (earlier != nullptr && later != nullptr && later->index < earlier->index)
        std::swap(earlier, later);
      switch (f.stage) {
        case 0:
          hideTrianglesOf(s);
          f.stage = 1;
          if (dropFromList(earlier, s, true)) pushCollapseFrame(earlier);
          break;
        case 1:
          f.stage = 2;
          if (dropFromList(later, s, false)) pushCollapseFrame(later);
          break;
        default:
          s->active = 0;
          --depth_;
          break;
      }
      continue;
    }
    Particle* p = f.particle;
    Spring** list = f.stage == 0 ? p->springsAsFirst : p->springsAsSecond;
    int count = f.stage == 0 ? p->springsAsFirstCount : p->springsAsSecondCount;
    // Goes on only while breaking list[0] shortens the list: 3, then 2, then 1. A count that has
    // not fallen ends this list instead of looping for good.
    const bool progressed = f.countBefore < 0 || count < f.countBefore;
    if (count > 0 && progressed) {
      f.countBefore = count;
      if (list[0] != nullptr) pushBreakFrame(list[0]);
      continue;
    }
    f.countBefore = -1;
    if (f.stage == 0)
      f.stage = 1;
    else
      --depth_;
  }
}

void Stepper::breakSpring(Spring* s) {
  if (s == nullptr) return;
  pushBreakFrame(s);
  runBreaking();
}

}  // namespace reference
