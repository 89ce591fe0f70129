/*
 * Defines the shared shell state; every key and button starts up.
 */
#include "app/shell.h"

int substepsPerFrame = 0;
std::uint8_t windowActive = 1;
std::uint8_t KeyState[256] = {};
std::uint8_t MouseButtons[2] = {};

InputState programInput() {
  return InputState{KeyState, MouseButtons};
}
