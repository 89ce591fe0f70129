#include <cmath>

#include "world/spatial_grid.h"
#include "world/world.h"

namespace {

constexpr float kMinContactDistance = 0.1f;
constexpr float kMarkerContactFactor = 3.0f;
constexpr float kWallBounce = -0.3f;
constexpr float kFloorFriction = 0.3f;

bool finite3(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void contactForce(const World& w, Particle& p, Particle& q) {
  if (!p.active || !q.active) return;
  float dx = p.position.x - q.position.x;
  float dy = p.position.y - q.position.y;
  float dz = p.position.z - q.position.z;
  float r2 = dx * dx + dy * dy + dz * dz;
  // Written as a negated test so NaN distances exert nothing.
  if (!(r2 < w.contactDistance * w.contactDistance)) return;
  float r = std::sqrt(r2);
  if (r < kMinContactDistance) r = kMinContactDistance;
  float penetration = w.contactDistance - r;
  float magnitude = penetration * std::fabs(penetration) * w.contactStiffness;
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

void integrate(const World& w, Particle& p) {
  float scale = w.timeStep / p.mass;
  Vec3 position{
      p.position.x + scale * (p.velocity.x * p.velocityWeight + p.impulse.x * p.impulseWeight),
      p.position.y + scale * (p.velocity.y * p.velocityWeight + p.impulse.y * p.impulseWeight),
      p.position.z + scale * (p.velocity.z * p.velocityWeight + p.impulse.z * p.impulseWeight)};
  Vec3 velocity{p.velocity.x * w.damping, p.velocity.y * w.damping, p.velocity.z * w.damping};
  velocity.y += w.gravity * p.mass;
  p.impulse = Vec3{};
  // A particle whose motion has run out of range (a zero mass, forces beyond
  // float) keeps its place and stops, rather than spreading NaN or infinity
  // to everything it touches.
  if (!finite3(position) || !finite3(velocity)) {
    p.velocity = Vec3{};
    return;
  }
  p.position = position;
  p.velocity = velocity;
}

void walls(const World& w, Particle& p) {
  Vec3& x = p.position;
  Vec3& v = p.velocity;
  const Vec3& e = w.extent;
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

// Evaluated from the spring's first end only, once per step.
void springForce(World& w, Spring& s) {
  if (!s.active) return;
  Particle* a = s.first;
  Particle* b = s.second;
  if (a == nullptr || b == nullptr) return;
  float dx = a->position.x - b->position.x;
  float dy = a->position.y - b->position.y;
  float dz = a->position.z - b->position.z;
  float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > s.breakLength) {
    w.breakSpring(&s);
    return;
  }
  // Coinciding ends give no direction: the spring rests this step. A length
  // that is not finite gives no usable force either.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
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

}  // namespace

// The sweep order is part of the behaviour: each particle is integrated right
// after its own contacts and springs, so forces later particles add to it act
// in the next step, and later particles read its already moved position.
void World::step() {
  for (int i = 0; i < particleCount && i < kMaxParticles; ++i) {
    Particle& p = particles[i];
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
            // Cells outside the grid hold no particles.
            if (cz < 0 || cz >= kGridZ) continue;
            std::int32_t q = grid.heads[cellIndex(cx, cy, cz)];
            // A list longer than the pool can only be a damaged one that
            // loops; the bound keeps the step from hanging on it.
            int walkLeft = kMaxParticles;
            while (q >= 0 && q < kMaxParticles && walkLeft-- > 0) {
              Particle& other = particles[q];
              std::int64_t bit = row + q;
              if ((pairTable.words[bit >> 6] >> (bit & 63)) & 1u) contactForce(*this, p, other);
              q = other.nextInCell;
            }
          }
        }
      }
    }
    // The count is re-read: a break moves the list's last entry into the freed
    // slot, which is then evaluated next step.
    for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k) {
      Spring* s = p.springsAsFirst[k];
      if (s != nullptr) springForce(*this, *s);
    }
    if (p.active) {
      if (!p.fixed) {
        integrate(*this, p);
        walls(*this, p);
        refile(&p);
      }
      if (p.body != nullptr) p.body->particleHook(*this, p);
    }
  }
  for (int b = 0; b < bodyCount && b < kMaxBodies; ++b)
    if (bodies[b] != nullptr) bodies[b]->stepHook(*this);
}

void World::setStepThreads(int count) {
  stepThreadCount = count < 1 ? 1 : (count > kMaxStepThreads ? kMaxStepThreads : count);
}
