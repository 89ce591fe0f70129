#pragma once

#include <cstdint>

// Polled input, indexed by virtual-key code: 1 while the key is down. Written
// only by the window-message handler; read by the driver and the bodies.
extern std::uint8_t KeyState[256];
// Left, right: 1 while that mouse button is down.
extern std::uint8_t MouseButtons[2];

struct Viewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// What the bodies need from the window, so they build and
// test without either: the platform installs the real one, tests a scripted
// one. Coordinates are the window's client coordinates.
class ViewSeam {
 public:
  virtual ~ViewSeam() = default;
  virtual Viewport viewport() = 0;
  // Live cursor position, read from the window system at the time of the call.
  virtual void cursorPosition(int& x, int& y) = 0;
  virtual void warpCursor(int x, int y) = 0;
};

// Never none: a do-nothing port (empty viewport, cursor at 0, 0) until one is
// installed.
ViewSeam& viewSeam();
void installViewSeam(ViewSeam* seam);
