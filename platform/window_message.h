#pragma once

#include <cstdint>
#include <string>
#include <utility>

// One window message as the handler sees it: a kind and two parameters, so the
// handler's table runs and tests without a window system.
enum class MessageKind : std::uint8_t {
  Size,            // second: client width in the low 16 bits, height in the high 16 bits
  Activation,      // first: low 16 bits active (1) or not (0), high 16 bits minimised (1) or not
  Close,           // the window's close request
  KeyDown,         // first: virtual-key code; auto-repeats arrive as key-downs too
  KeyUp,           // first: virtual-key code
  LeftButtonDown,  // first: kButtonWithCtrl when Ctrl was held
  LeftButtonUp,
  RightButtonDown,
  RightButtonUp,
  Quit,  // first: the exit code given to postQuitMessage
  MiddleButtonDown,
  MiddleButtonUp,
  FileDrop,  // path: the file dropped on the window
};

// Set in `first` of a left-button press made while Ctrl was held.
inline constexpr std::uint32_t kButtonWithCtrl = 1;

struct WindowMessage {
  WindowMessage() = default;
  WindowMessage(MessageKind kind, std::uint32_t first = 0, std::uint32_t second = 0,
                std::string path = {})
      : kind(kind), first(first), second(second), path(std::move(path)) {}

  MessageKind kind = MessageKind::Quit;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::string path;
};

constexpr std::uint32_t packLowHigh(int low, int high) {
  return (static_cast<std::uint32_t>(low) & 0xFFFFu) |
         ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16);
}
constexpr int lowWord(std::uint32_t value) {
  return static_cast<int>(value & 0xFFFFu);
}
constexpr int highWord(std::uint32_t value) {
  return static_cast<int>(value >> 16);
}

// Asks the main loop to end with this exit code. The quit message is taken
// once every other pending message has been handled; a second request before
// then only replaces the code.
void postQuitMessage(int code);

// Takes the pending quit request, if any, into code.
bool takeQuitRequest(int& code);
