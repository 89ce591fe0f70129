#pragma once

#include <cstdint>

#include "platform/input_state.h"

// Shell globals shared by the driver, the message handler and the commands.
extern int substepsPerFrame;       // world steps per frame; 0 until the start-up scene
extern std::uint8_t windowActive;  // false while the window is minimised

// Polled input, indexed by virtual-key code: 1 while the key is down. Written
// only by the window-message handler; read by the driver and, through
// programInput(), by the bodies.
extern std::uint8_t KeyState[256];
// Left, right: 1 while that mouse button is down.
extern std::uint8_t MouseButtons[2];

// KeyState and MouseButtons as the bodies poll them.
InputState programInput();
