#pragma once

#include <cstdint>

// The polled input a body reads: 256 key flags indexed by virtual-key code and
// the mouse buttons left and right, each 1 while down. It refers to tables
// kept elsewhere (the program's key and button tables, or a test's own),
// so a body sees every change to them as it happens.
struct InputState {
  const std::uint8_t (&keys)[256];
  const std::uint8_t (&mouseButtons)[2];

  bool held(int virtualKey) const { return keys[virtualKey] != 0; }
  bool buttonHeld(int button) const { return mouseButtons[button] != 0; }
};
