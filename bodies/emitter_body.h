#pragma once

#include "bodies/body.h"
#include "platform/input_state.h"

// A key-driven particle source: one big fixed yellow particle moved by
// I/K/J/L/Y/H that sheds a free particle while G is held. The particle is the
// body's firstParticle without being added, so it gets no particleHook.
class EmitterBody : public Body {
 public:
  // Creates the emitter particle in world. The keys are polled from the
  // tables `input` refers to, which must outlive the body.
  EmitterBody(World& world, InputState input);

  void stepHook(World& world) override;

  float moveStep = 1.0f;
  int emitCountdown = 0;  // an emission may happen while it is below 0
  int emitInterval = 10;

 private:
  InputState input_;
};
