#pragma once

#include <SDL_keyboard.h>

#include "platform/virtual_keys.h"

// The virtual-key code of an SDL key, or 0 for a key the program has no code
// for. Letters and digits follow the key's symbol in the active layout; a
// digit key whose symbol is not a digit (as on layouts that shift the top
// row) falls back to its position. The keypad goes by NumLock: with it on
// its digits are the digits, with it off its 8, 2, 4, 6 are the arrows and
// its 9 and 3 Page Up and Page Down.
int virtualKeyCode(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers = KMOD_NONE);

// Alt combinations and F10 belong to the window system: neither tracked nor
// commands.
bool isSystemKey(int virtualKey, Uint16 modifiers);
