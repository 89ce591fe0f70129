#include "bodies/emitter_body.h"

#include "platform/virtual_keys.h"

namespace {

// The emitter particle: big, yellow, created at the origin (so filed under
// its cell) and then moved to its start without refiling.
constexpr Color3 kEmitterColor{1.0f, 1.0f, 0.0f};
constexpr float kEmitterSize = 100.0f;
constexpr Vec3 kEmitterStart{300.0f, 300.0f, 300.0f};
// What it sheds: dark red like the add-particle key's, so neighbour linking
// draws their springs, and minSprings 2 (no spawn check).
constexpr Color3 kEmittedColor{0.5f, 0.0f, 0.0f};
constexpr float kEmittedSize = 50.0f;
constexpr int kEmittedMinSprings = 2;

}  // namespace

EmitterBody::EmitterBody(World& world, InputState input) : input_(input) {
  Particle* p = world.createParticle(0.0f, 0.0f, 0.0f, 1, kEmitterColor, kEmitterSize, 0, 0);
  // A full pool leaves the emitter without its particle: it then neither
  // moves nor emits.
  if (p == nullptr) return;
  firstParticle = p;
  // Written without refile: the emitter stays filed under the origin's cell.
  p->position = kEmitterStart;
  p->fixed = 1;
}

void EmitterBody::stepHook(World& world) {
  if (firstParticle != nullptr) {
    Vec3& at = firstParticle->position;
    if (input_.held(kVkI)) at.y += moveStep;
    if (input_.held(kVkK)) at.y -= moveStep;
    if (input_.held(kVkJ)) at.x -= moveStep;
    if (input_.held(kVkL)) at.x += moveStep;
    if (input_.held(kVkY)) at.z -= moveStep;
    if (input_.held(kVkH)) at.z += moveStep;

    if (input_.held(kVkG) && emitCountdown < 0) {
      // A full pool refuses the particle; the countdown restarts all the same.
      world.createParticle(at.x, at.y, at.z, 1, kEmittedColor, kEmittedSize, kEmittedMinSprings);
      emitCountdown = emitInterval;
    }
  }
  // Falls while G is up too, so the first press after a pause emits at once.
  --emitCountdown;
}
