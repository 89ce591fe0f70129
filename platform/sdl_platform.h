#pragma once

#include <utility>

#include "platform/events.h"
#include "platform/platform.h"

struct _XDisplay;

// The pieces of the platform that SDL and X11 give (the OpenGL texture uploads
// are the renderer's). Each works on the one program window, windowHandle.

class SdlWindowSystem final : public WindowSystem {
 public:
  std::uint8_t& fullscreenFlag() override;
  bool openWindow(const char* caption, int width, int height, int colourBits,
                  std::uint8_t fullscreen) override;
  void closeWindow() override;
  void shutdownWindowSystem() override;
  void resizeView(int width, int height) override;
  void swapWindowBuffers() override;
  bool takeWindowMessage(WindowMessage& message) override;

  // Shows every event taken to `tap` (none by default).
  void setEventTap(EventTap tap) { tap_ = std::move(tap); }

 private:
  EventTap tap_;
};

// The viewport of the current rendering context and the pointer over the
// window.
class SdlCursor final : public ViewCursor {
 public:
  Viewport viewport() override;
  void cursorPosition(int& x, int& y) override;
  void warpCursor(int x, int y) override;
  void showCursor(bool shown) override;

 private:
  _XDisplay* display_ = nullptr;
  bool readFromX11_ = false;  // the last read came from the X server
  int lastX_ = 0;
  int lastY_ = 0;
};

class SdlMessageBoxes final : public MessageBoxes {
 public:
  void showMessage(const char* text, const char* title, MessageIcon icon,
                   MessageOwner owner) override;
};

class SteadyClock final : public Clock {
 public:
  std::chrono::nanoseconds now() override;
};
