#pragma once

#include "platform/platform.h"

// The cursor the player looks with. While suspended (the overlay's panel is
// open) the pointer is the user's: shown, never warped, and the player sees
// it resting where it last left it, so the view holds still as it does for a
// mouse nobody touches, while the world keeps stepping. Resuming hides the
// pointer again and puts it back there.
class LookCursor final : public ViewCursor {
 public:
  explicit LookCursor(ViewCursor& real) : real_(real) {}

  Viewport viewport() override { return real_.viewport(); }
  void cursorPosition(int& x, int& y) override;
  void warpCursor(int x, int y) override;
  void showCursor(bool shown) override { real_.showCursor(shown); }

  void suspend();
  void resume();
  bool suspended() const { return suspended_; }

 private:
  ViewCursor& real_;
  bool suspended_ = false;
  bool known_ = false;  // whether the player has read or warped the pointer yet
  int x_ = 0;           // where the player last saw or put it
  int y_ = 0;
};
