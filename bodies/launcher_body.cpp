#include "bodies/launcher_body.h"

#include <algorithm>
#include <cmath>

#include "bodies/angles.h"

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;
constexpr int kLeftCooldown = 1;  // counted back to 0 in the next step: a shot every step
constexpr int kRightCooldown = 8;
constexpr int kShotLifetime = 2;
constexpr float kChainParticleSize = 5.0f;  // drawn 1 x 1: a thin beam
// The first chain particle sits this many spacings in front of the eye.
constexpr float kFirstLinkSteps = 5.0f;

bool inside(const Vec3& q, const Vec3& extent) {
  return q.x >= 0.0f && q.x <= extent.x && q.z >= 0.0f && q.z <= extent.z && q.y >= 0.0f &&
         q.y <= extent.y;
}

}  // namespace

ChainBody::ChainBody(int lifetime) : lifetime(lifetime) {}

void ChainBody::arm(int n) {
  lifetime = n;
  if (n <= 0) return;
  for (int i = 0; i < particleCount; ++i) firstParticle[i].active = 1;
}

void ChainBody::stepHook(World&) {
  if (lifetime <= 0) return;
  --lifetime;
  if (lifetime != 0) return;
  for (int i = 0; i < particleCount; ++i) firstParticle[i].active = 0;
}

LauncherBody::LauncherBody(World& world, InputState input, ViewCursor& cursor)
    : PlayerBody(input, cursor) {
  chain = new ChainBody(0);
  // Created back to back so the chain is one run of the pool. A full pool
  // ends the run early: the chain then has fewer particles, and everything
  // that walks it stops at its particleCount.
  for (int i = 0; i < chainLength; ++i) {
    Particle* p = world.createParticle(0.0f, 0.0f, 0.0f);
    if (p == nullptr) break;
    p->active = 0;
    p->fixed = 1;
    p->size = kChainParticleSize;
    p->color.green = markerGreen;
    chain->addParticle(p);
  }
}

LauncherBody::~LauncherBody() {
  delete chain;
}

void LauncherBody::stepHook(World& world) {
  PlayerBody::stepHook(world);
  chain->stepHook(world);
  if (cooldown > 0) --cooldown;
  if (input_.buttonHeld(kLeftButton) && cooldown == 0) {
    fire(world);
    cooldown = kLeftCooldown;
  }
  if (input_.buttonHeld(kRightButton) && cooldown == 0) {
    fire(world);
    cooldown = kRightCooldown;
  }
}

void LauncherBody::fire(World& world) {
  // Without the player's particle there is no eye to shoot from.
  if (particleCount < 1) return;

  const Vec3 feet = firstParticle->position;
  const float cosPitch = std::cos(pitch);
  Vec3 d{std::cos(kHalfPi - yaw) * spacing * cosPitch, std::sin(pitch) * spacing,
         std::sin(kHalfPi - yaw) * spacing * cosPitch};
  // The first point is not tested against the box: near a wall it lies
  // outside, and refile files it in the nearest edge cell of the grid.
  Vec3 q{feet.x + kFirstLinkSteps * d.x, feet.y + eyeHeight + kFirstLinkSteps * d.y,
         feet.z + kFirstLinkSteps * d.z};

  // Links past the end of the live pool (a snapshot of fewer particles was
  // read over the chain) are not particles any more. Filed in the grid, such a
  // slot stays linked when creation reuses it, and its cell list can then loop.
  int count = std::min(chainLength, chain->particleCount);
  if (count > 0) count = std::clamp(world.particleCount - chain->firstParticle->index, 0, count);
  int onLine = count;
  for (int i = 0; i < count; ++i) {
    Particle* p = chain->firstParticle + i;
    p->position = q;
    world.refile(p);
    p->fixed = 1;
    const Vec3 next{q.x + d.x, q.y + d.y, q.z + d.z};
    if (!inside(next, world.extent)) {
      onLine = std::min(onLine, i + 1);
      d = Vec3{};
      q = Vec3{};
    }
    q = Vec3{q.x + d.x, q.y + d.y, q.z + d.z};
  }

  chain->arm(kShotLifetime);
  // The particles parked at the origin stay off for the shot: lit, they would
  // sit as one tripled-force pusher in the corner of the box, far from the
  // line of sight, shoving whatever rests there.
  for (int i = onLine; i < count; ++i) chain->firstParticle[i].active = 0;
}
