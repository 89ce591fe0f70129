#include "app/look_cursor.h"

void LookCursor::cursorPosition(int& x, int& y) {
  if (suspended_) {
    if (!known_) {
      // Nobody has looked yet: resting at the view's centre, as a player
      // leaves it.
      const Viewport v = real_.viewport();
      x_ = v.width / 2 - v.x;
      y_ = v.height / 2 - v.y;
      known_ = true;
    }
    x = x_;
    y = y_;
    return;
  }
  real_.cursorPosition(x, y);
  x_ = x;
  y_ = y;
  known_ = true;
}

void LookCursor::warpCursor(int x, int y) {
  x_ = x;
  y_ = y;
  known_ = true;
  if (!suspended_) real_.warpCursor(x, y);
}

void LookCursor::suspend() {
  if (suspended_) return;
  suspended_ = true;
  real_.showCursor(true);
}

void LookCursor::resume() {
  if (!suspended_) return;
  suspended_ = false;
  real_.showCursor(false);
  if (!known_) return;
  // Read first: a warp goes by the difference from what was last read.
  int x = 0, y = 0;
  real_.cursorPosition(x, y);
  real_.warpCursor(x_, y_);
}
