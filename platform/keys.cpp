#include "platform/keys.h"

namespace {

// The keypad's keys by scancode, which stays the same whatever NumLock and
// the layout make of the symbol. 0 where the key has no code.
int keypadCode(SDL_Scancode scancode, bool numLock) {
  // Scancodes run 1, 2, ..., 9, 0 over the keypad's digits.
  int digit = -1;
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    digit = 1 + (scancode - SDL_SCANCODE_KP_1);
  if (scancode == SDL_SCANCODE_KP_0) digit = 0;
  if (digit < 0) return 0;
  if (numLock) return kVk0 + digit;
  // NumLock off: the keys act as what is printed below their digits. End,
  // Insert and the middle key have no code, as on the main block.
  switch (digit) {
    case 7:
      return kVkHome;
    case 8:
      return kVkUp;
    case 2:
      return kVkDown;
    case 4:
      return kVkLeft;
    case 6:
      return kVkRight;
    case 9:
      return kVkPageUp;
    case 3:
      return kVkPageDown;
    default:
      return 0;
  }
}

}  // namespace

int virtualKeyCode(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers) {
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0)
    return keypadCode(scancode, (modifiers & KMOD_NUM) != 0);
  if (key >= SDLK_a && key <= SDLK_z) return kVkA + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return kVk0 + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return kVkF1 + (key - SDLK_F1);
  switch (key) {
    case SDLK_TAB:
      return kVkTab;
    case SDLK_PAUSE:
      return kVkPause;
    case SDLK_HOME:
      return kVkHome;
    case SDLK_ESCAPE:
      return kVkEscape;
    case SDLK_SPACE:
      return kVkSpace;
    case SDLK_PAGEUP:
      return kVkPageUp;
    case SDLK_PAGEDOWN:
      return kVkPageDown;
    case SDLK_LEFT:
      return kVkLeft;
    case SDLK_UP:
      return kVkUp;
    case SDLK_RIGHT:
      return kVkRight;
    case SDLK_DOWN:
      return kVkDown;
    default:
      break;
  }
  // Scancodes run 1, 2, ..., 9, 0 along the top row.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return kVk0 + 1 + (scancode - SDL_SCANCODE_1);
  if (scancode == SDL_SCANCODE_0) return kVk0;
  return 0;
}

bool isSystemKey(int virtualKey, Uint16 modifiers) {
  return virtualKey == kVkF10 || (modifiers & KMOD_ALT) != 0;
}
