#include "bodies/player_body.h"

#include <cmath>

#include "bodies/angles.h"
#include "platform/virtual_keys.h"

namespace {

constexpr float kArrowTurn = 0.04f;
// Applied one after the other, not folded into 0.005: the rounding differs.
constexpr float kMouseScale = 0.001f;
constexpr float kMouseGain = 5.0f;
// The cursor is kept this many pixels away from the top and bottom edges.
constexpr int kEdgeMargin = 5;

constexpr float kHorizontalDamping = 0.9f;
constexpr float kBoostHeight = 20.0f;
constexpr float kLandHeight = 3.0f;
constexpr float kAirborneHeight = 0.5f;
constexpr float kAirbornePull = 3.0f;

// Centre of the view in client coordinates; integer division truncates toward
// zero as the halves must.
void viewCentre(const Viewport& v, int& cx, int& cy) {
  cx = v.width / 2 - v.x;
  cy = v.height / 2 - v.y;
}

}  // namespace

PlayerBody::PlayerBody(InputState input, ViewCursor& cursor) : input_(input), cursor_(cursor) {
  int cx, cy;
  viewCentre(cursor_.viewport(), cx, cy);
  cursor_.warpCursor(cx, cy);
}

Vec3 PlayerBody::viewDirection() const {
  const float cp = std::cos(pitch);
  return {std::sin(yaw) * cp, std::sin(pitch), std::cos(yaw) * cp};
}

std::optional<CameraView> PlayerBody::cameraView() const {
  if (particleCount < 1) return std::nullopt;
  const Vec3& p = firstParticle->position;
  // The eye's height is a float sum, and so are the target's coordinates.
  const Vec3 eye{p.x, p.y + eyeHeight, p.z};
  const Vec3 target{eye.x + 10.0f * std::sin(yaw) * std::cos(pitch),
                    eye.y + 10.0f * std::sin(pitch),
                    eye.z + 10.0f * std::cos(yaw) * std::cos(pitch)};
  return CameraView{eye, target, Vec3{0.0f, 1.0f, 0.0f}};
}

void PlayerBody::particleHook(World&, Particle& p) {
  if (jumpState == Ready && p.position.y < kBoostHeight) {
    p.velocity.y += jumpBoost;
  } else if (jumpState == Landed && p.position.y < kLandHeight) {
    jumpState = Ready;
  }

  struct Walk {
    int key;
    float angle;
  };
  const Walk walks[] = {
      {kVkW, kHalfPi - yaw}, {kVkD, kPi - yaw}, {kVkA, -yaw}, {kVkS, kThreeHalfPi - yaw}};
  for (const Walk& w : walks) {
    if (!input_.held(w.key)) continue;
    p.velocity.x += walkStep * std::cos(w.angle);
    p.velocity.z += walkStep * std::sin(w.angle);
  }

  p.velocity.x *= kHorizontalDamping;
  p.velocity.z *= kHorizontalDamping;
}

void PlayerBody::stepHook(World&) {
  if (particleCount < 1) return;

  if (input_.held(kVkUp)) pitch -= kArrowTurn;
  if (input_.held(kVkDown)) pitch += kArrowTurn;
  if (input_.held(kVkRight)) yaw -= kArrowTurn;
  if (input_.held(kVkLeft)) yaw += kArrowTurn;

  const Viewport view = cursor_.viewport();
  int cx, cy;
  viewCentre(view, cx, cy);
  int x, y;
  cursor_.cursorPosition(x, y);
  // A resting cursor also skips the jump machine below.
  if (x == cx && y == cy) return;

  if (y < kEdgeMargin) y = kEdgeMargin;
  if (y > view.height - kEdgeMargin) y = view.height - kEdgeMargin;
  // Only x is brought back: the cursor's height is what sets the pitch.
  cursor_.warpCursor(cx, y);
  yaw += static_cast<float>(cx - x) * kMouseScale * kMouseGain;
  pitch = static_cast<float>(cy - y) * kMouseScale * kMouseGain;

  Particle& feet = *firstParticle;
  if (feet.position.y > kAirborneHeight) {
    jumpState = Airborne;
    feet.velocity.y -= kAirbornePull;
    return;
  }
  jump::onGround(jumpState, jumpBoost, jumpSpeed, input_.held(kVkSpace));
}
