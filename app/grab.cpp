#include "app/grab.h"

#include <algorithm>
#include <cmath>

#include "bodies/launcher_body.h"

namespace {

// The anchor and the grab's spring: drawn as a yellow line to the ray.
constexpr Color3 kGrabColor{1.0f, 1.0f, 0.0f};
constexpr float kAnchorSize = 10.0f;
// Closer than this to the eye a particle has no direction to speak of.
constexpr float kNearest = 1.0f;

Vec3 pointOnRay(const CameraView& view, const Vec3& direction, float distance) {
  return {view.eye.x + direction.x * distance, view.eye.y + direction.y * distance,
          view.eye.z + direction.z * distance};
}

bool ownedByCamera(const Particle& p, const PlayerBody& camera) {
  if (p.body == &camera) return true;
  const auto* launcher = dynamic_cast<const LauncherBody*>(&camera);
  return launcher && launcher->chain && p.body == launcher->chain;
}

}  // namespace

Particle* Grab::particleInSight(World& world, const PlayerBody& camera, const Particle* skip) {
  const std::optional<CameraView> view = camera.cameraView();
  if (!view) return nullptr;
  const Vec3 d = camera.viewDirection();
  const double minCosine = std::cos(double{kReachAngle});
  Particle* best = nullptr;
  double bestCosine = minCosine;
  for (int i = 0; i < world.particleCount; ++i) {
    Particle& p = world.particles[i];
    if (!p.active || &p == skip || ownedByCamera(p, camera)) continue;
    const double vx = double{p.position.x} - view->eye.x;
    const double vy = double{p.position.y} - view->eye.y;
    const double vz = double{p.position.z} - view->eye.z;
    const double length = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(length >= kNearest)) continue;
    const double cosine = (vx * d.x + vy * d.y + vz * d.z) / length;
    // Ties go to the particle first in the pool.
    if (cosine > bestCosine) {
      bestCosine = cosine;
      best = &p;
    }
  }
  return best;
}

bool Grab::take(World& world, const PlayerBody& camera, std::string& why) {
  if (held_) release(world);
  Particle* p = particleInSight(world, camera, anchor_);
  const std::optional<CameraView> view = camera.cameraView();
  if (!p || !view) {
    why = "nothing to take hold of in the line of sight";
    return false;
  }
  if (!anchor_) {
    anchor_ = world.createParticle(p->position.x, p->position.y, p->position.z, 0, kGrabColor,
                                   kAnchorSize);
    if (!anchor_) {
      why = "cannot take hold: the particle pool is full";
      return false;
    }
  }
  anchor_->active = 0;
  anchor_->fixed = 1;
  Spring* s = world.createSpring(p, anchor_, 0.0f, 0.0f, kBreakLength, kStiffness, kStiffness, 1,
                                 kGrabColor);
  if (!s) {
    why = "cannot take hold: the spring pool or the particle's spring list is full";
    return false;
  }
  const float dx = p->position.x - view->eye.x;
  const float dy = p->position.y - view->eye.y;
  const float dz = p->position.z - view->eye.z;
  distance_ = std::sqrt(dx * dx + dy * dy + dz * dz);
  held_ = p;
  spring_ = s;
  // Taken out of its pin, so a hanging model's vertex follows the pull.
  p->fixed = 0;
  follow(world, camera);
  return true;
}

void Grab::follow(World& world, const PlayerBody& camera) {
  if (!held_ || !anchor_) return;
  const std::optional<CameraView> view = camera.cameraView();
  if (!view) return;
  Vec3 at = pointOnRay(*view, camera.viewDirection(), distance_);
  // Kept in the box, where the grid files it.
  at.x = std::clamp(at.x, 0.0f, world.extent.x);
  at.y = std::clamp(at.y, 0.0f, world.extent.y);
  at.z = std::clamp(at.z, 0.0f, world.extent.z);
  anchor_->position = at;
  // Whatever frees every fixed particle (F7) must not set the anchor loose.
  anchor_->fixed = 1;
  anchor_->active = 0;
  world.refile(anchor_);
}

void Grab::release(World& world) {
  if (!held_) return;
  if (spring_ && spring_->active) {
    // Taking the grab's spring away must not count as the particle losing
    // one of its own: no collapse comes of it.
    const std::uint8_t collapsed = held_->collapsed;
    held_->collapsed = 1;
    world.breakSpring(spring_);
    held_->collapsed = collapsed;
    ++released_;
  }
  held_ = nullptr;
  spring_ = nullptr;
}

bool Grab::togglePin() {
  if (!held_) return false;
  held_->fixed = held_->fixed ? 0 : 1;
  return true;
}

void Grab::forget() {
  held_ = nullptr;
  spring_ = nullptr;
  anchor_ = nullptr;
  released_ = 0;
}
