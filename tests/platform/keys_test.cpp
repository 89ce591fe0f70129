/*
 * Checks the mapping from SDL keys to virtual key codes, and the test for system keys, as plain
 * function calls without a window or event queue. Tables pair a keycode and scancode with the code
 * wanted, and 0 means that the key has none. The cases separate what the layout's keycode decides
 * from what the physical position decides, and then add the modifiers.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

namespace {

TEST(KeysTest, EveryListedKeyHasItsCode) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
    int expected;
  };
  std::vector<Case> cases = {
      {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27}, {SDLK_SPACE, SDL_SCANCODE_SPACE, 32},
      {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33}, {SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, 34},
      {SDLK_LEFT, SDL_SCANCODE_LEFT, 37},     {SDLK_UP, SDL_SCANCODE_UP, 38},
      {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39},   {SDLK_DOWN, SDL_SCANCODE_DOWN, 40},
      {SDLK_TAB, SDL_SCANCODE_TAB, 9},        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 19},
      {SDLK_HOME, SDL_SCANCODE_HOME, 36},
  };
  // Keycodes run from 0 to 9, but scancodes run from 1 to 9 with 0 last, so 0 is picked out by
  // hand. For i = 3 the scancode is SDL_SCANCODE_1 + 2, the 3 key, and the code is 51.
  for (int i = 0; i < 10; ++i)
    cases.push_back(
        {SDLK_0 + i, i == 0 ? SDL_SCANCODE_0 : SDL_Scancode(SDL_SCANCODE_1 + i - 1), 48 + i});
  for (int i = 0; i < 26; ++i)
    cases.push_back({SDLK_a + i, SDL_Scancode(SDL_SCANCODE_A + i), 65 + i});
  // F1 to F12 give 112 to 123; both SDL ranges are contiguous only this far, as F13 starts
  // another.
  for (int i = 0; i < 12; ++i)
    cases.push_back({SDLK_F1 + i, SDL_Scancode(SDL_SCANCODE_F1 + i), 112 + i});

  for (const Case& c : cases)
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode), c.expected) << SDL_GetKeyName(c.key);
}

TEST(KeysTest, LayoutDecidesLettersAndDigitsFallBackToTheirPosition) {
  // An AZERTY board: 'a' sits where QWERTY has Q, and the top row gives
  // symbols unshifted.
  EXPECT_EQ(virtualKeyCode(SDLK_a, SDL_SCANCODE_Q), 65);
  // The ampersand has no code of its own, so the position decides: the 1 key gives 49.
  EXPECT_EQ(virtualKeyCode(SDLK_AMPERSAND, SDL_SCANCODE_1), 49);
  EXPECT_EQ(virtualKeyCode(SDLK_QUOTE, SDL_SCANCODE_4), 52);
  EXPECT_EQ(virtualKeyCode(SDLK_AMPERSAND, SDL_SCANCODE_0), 48);
}

TEST(KeysTest, KeypadFollowsNumLock) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
    int numLockOn, numLockOff;
  } cases[] = {
      {SDLK_KP_0, SDL_SCANCODE_KP_0, kVk0, 0},
      {SDLK_KP_1, SDL_SCANCODE_KP_1, kVk1, 0},
      {SDLK_KP_2, SDL_SCANCODE_KP_2, kVk2, kVkDown},
      {SDLK_KP_3, SDL_SCANCODE_KP_3, kVk3, kVkPageDown},
      {SDLK_KP_4, SDL_SCANCODE_KP_4, kVk4, kVkLeft},
      {SDLK_KP_5, SDL_SCANCODE_KP_5, kVk5, 0},
      {SDLK_KP_6, SDL_SCANCODE_KP_6, kVk6, kVkRight},
      {SDLK_KP_7, SDL_SCANCODE_KP_7, kVk7, kVkHome},
      {SDLK_KP_8, SDL_SCANCODE_KP_8, kVk8, kVkUp},
      {SDLK_KP_9, SDL_SCANCODE_KP_9, kVk9, kVkPageUp},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode, KMOD_NUM), c.numLockOn) << c.scancode;
    // Shift doesn't turn the digit back into an arrow while NumLock is on.
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode, KMOD_NUM | KMOD_SHIFT), c.numLockOn) << c.scancode;
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode, KMOD_NONE), c.numLockOff) << c.scancode;
    // A layer that names the key by what NumLock made of it: the scancode
    // decides all the same.
    EXPECT_EQ(virtualKeyCode(SDLK_UP, c.scancode, KMOD_NONE), c.numLockOff) << c.scancode;
  }
  // The keypad's other keys have no code, NumLock or not.
  const Case others[] = {{SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 0, 0},
                         {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 0},
                         {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, 0}};
  for (const Case& c : others) {
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode, KMOD_NUM), 0) << c.scancode;
    EXPECT_EQ(virtualKeyCode(c.key, c.scancode, KMOD_NONE), 0) << c.scancode;
  }
}

TEST(KeysTest, KeysWithoutACodeGiveZero) {
  struct Case {
    SDL_Keycode key;
    SDL_Scancode scancode;
  } cases[] = {{SDLK_RETURN, SDL_SCANCODE_RETURN}, {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT},
               {SDLK_KP_1, SDL_SCANCODE_KP_1},     {SDLK_F13, SDL_SCANCODE_F13},
               {SDLK_END, SDL_SCANCODE_END},       {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN}};
  // No modifiers are passed, so keypad 1 reads as with NumLock off and gives 0, while F13 lies
  // just past the last function key that has a code.
  for (const Case& c : cases) EXPECT_EQ(virtualKeyCode(c.key, c.scancode), 0) << c.key;
}

TEST(KeysTest, AltCombinationsAndF10AreSystemKeys) {
  // 121 is F10 (112 + 9), a system key even with no modifier held.
  EXPECT_TRUE(isSystemKey(121, KMOD_NONE));
  EXPECT_TRUE(isSystemKey(87, KMOD_LALT));
  EXPECT_TRUE(isSystemKey(112, KMOD_RALT | KMOD_SHIFT));
  // Shift, Ctrl and NumLock don't make W a system key; only Alt does so above.
  EXPECT_FALSE(isSystemKey(87, KMOD_LSHIFT | KMOD_CTRL | KMOD_NUM));
  // 123 is F12, which shows that F10 is singled out and not the whole function row.
  EXPECT_FALSE(isSystemKey(123, KMOD_NONE));
}

}  // namespace
