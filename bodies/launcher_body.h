#pragma once

#include "bodies/body.h"
#include "bodies/player_body.h"

// Owner of the launcher's projectile particles: a contiguous run of marked,
// fixed particles that are active only while the countdown runs. Not
// registered: the launcher drives its stepHook.
class ChainBody : public Body {
 public:
  explicit ChainBody(int lifetime);

  // Counts the lifetime down and switches the chain off when it reaches 0.
  void stepHook(World& world) override;
  // Starts a countdown of n steps; n above 0 switches every chain particle on.
  void arm(int n);

  int lifetime;
};

// The player armed with a push beam: the mouse buttons lay the chain along the
// line of sight for two steps.
class LauncherBody : public PlayerBody {
 public:
  // Creates the chain's particles in world.
  LauncherBody(World& world, InputState input, ViewCursor& cursor);
  // The launcher owns its chain. Bodies live for the whole run; this only
  // matters to code that builds one and lets it go.
  ~LauncherBody() override;
  LauncherBody(const LauncherBody&) = delete;
  LauncherBody& operator=(const LauncherBody&) = delete;

  void stepHook(World& world) override;

  int cooldown = 0;  // steps before the next shot may be fired
  ChainBody* chain = nullptr;
  int chainLength = 100;
  float spacing = 8.0f;

 private:
  void fire(World& world);
};
