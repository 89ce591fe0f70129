#pragma once

namespace jump {

// The states of the jump machine shared by the player and the walker.
enum State : int { Ready = 0, Airborne = 1, Landed = 2 };

// On the ground: Space while Ready arms the boost (the state stays Ready);
// otherwise releasing Space lands. Space still held after a landing keeps the
// state, so holding it does not repeat the jump.
inline void onGround(int& jumpState, float& jumpBoost, float jumpSpeed, bool spaceHeld) {
  if (jumpState == Ready) {
    if (spaceHeld) {
      jumpBoost = jumpSpeed;
    } else {
      jumpState = Landed;
    }
  } else if (!spaceHeld) {
    jumpState = Landed;
  }
}

}  // namespace jump
