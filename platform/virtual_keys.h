#pragma once

// Virtual-key codes the program reads or acts on; KeyState is indexed by them.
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
