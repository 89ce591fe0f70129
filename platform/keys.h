#pragma once

#include <SDL_keyboard.h>

// Virtual-key codes the program reads or acts on.
enum VirtualKey : int {
  kVkEscape = 27,
  kVkSpace = 32,
  kVkPageUp = 33,
  kVkPageDown = 34,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
  kVk0 = 48,    // digits 48-57
  kVkA = 65,    // letters 65-90
  kVkF1 = 112,  // F1-F12 112-123
  kVkF10 = 121,
  kVkF12 = 123,
};

// The virtual-key code of an SDL key, or 0 for a key the program has no code
// for. Letters and digits follow the key's symbol in the active layout; a
// digit key whose symbol is not a digit (as on layouts that shift the top
// row) falls back to its position.
int virtualKeyCode(SDL_Keycode key, SDL_Scancode scancode);

// Alt combinations and F10 belong to the window system: neither tracked nor
// commands.
bool isSystemKey(int virtualKey, Uint16 modifiers);
