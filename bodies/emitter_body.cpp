#include "bodies/emitter_body.h"

#include "platform/input_state.h"

namespace {

bool held(int key) {
  return KeyState[key] != 0;
}

}  // namespace

EmitterBody::EmitterBody() {
  Particle* p = world.createParticle(0.0f, 0.0f, 0.0f, 1, Color3{1.0f, 1.0f, 0.0f}, 100.0f, 0, 0);
  // A full pool leaves the emitter without its particle: it then neither
  // moves nor emits.
  if (p == nullptr) return;
  firstParticle = p;
  // Written without refile: the emitter stays filed under the origin's cell.
  p->position = Vec3{300.0f, 300.0f, 300.0f};
  p->fixed = 1;
}

void EmitterBody::stepHook() {
  if (firstParticle != nullptr) {
    Vec3& at = firstParticle->position;
    if (held('I')) at.y += moveStep;
    if (held('K')) at.y -= moveStep;
    if (held('J')) at.x -= moveStep;
    if (held('L')) at.x += moveStep;
    if (held('Y')) at.z -= moveStep;
    if (held('H')) at.z += moveStep;

    if (held('G') && emitCountdown < 0) {
      // A full pool refuses the particle; the countdown restarts all the same.
      world.createParticle(at.x, at.y, at.z, 1, Color3{0.5f, 0.0f, 0.0f}, 50.0f, 2);
      emitCountdown = emitInterval;
    }
  }
  // Falls while G is up too, so the first press after a pause emits at once.
  --emitCountdown;
}
