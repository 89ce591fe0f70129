#pragma once

#include <chrono>
#include <cstdint>

#include "platform/message_box.h"
#include "platform/window_message.h"

// What the program needs from the machine it runs on, in pieces, so each part
// is handed only the piece it uses: the driver the window system, the player
// the cursor, the model reader and the start-up scene the texture uploads.
// The app makes the real pieces (platform/sdl_platform.h for SDL,
// render/texture_loader.h for the OpenGL uploads) and hands them down; tests
// hand down scripted ones. Nothing here needs SDL or OpenGL.

struct Viewport {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window, its rendering context and its message queue, as the driver
// runs them.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The stored fullscreen request: every creation clears it, so only the
  // first window can cover the screen.
  virtual std::uint8_t& fullscreenFlag() = 0;
  // On failure everything opened is closed again and the message shown.
  virtual bool openWindow(const char* caption, int width, int height, int colourBits,
                          std::uint8_t fullscreen) = 0;
  virtual void closeWindow() = 0;
  // Once, after the last closeWindow.
  virtual void shutdownWindowSystem() = 0;
  virtual void resizeView(int width, int height) = 0;
  virtual void swapWindowBuffers() = 0;
  // The next pending message without waiting; the quit request comes once
  // nothing else is pending. False when the queue is empty.
  virtual bool takeWindowMessage(WindowMessage& message) = 0;
};

// The view and the pointer over it, in the window's client coordinates.
class ViewCursor {
 public:
  virtual ~ViewCursor() = default;
  virtual Viewport viewport() = 0;
  // Where the pointer is at the time of the call.
  virtual void cursorPosition(int& x, int& y) = 0;
  virtual void warpCursor(int x, int y) = 0;
  // The pointer is hidden over the window from its creation on; the overlay
  // shows it while its panel is open.
  virtual void showCursor(bool shown) = 0;
};

enum class TextureKind { Bmp, Jpeg, Tga };

class TextureUploads {
 public:
  virtual ~TextureUploads() = default;
  // Reads the picture file, uploads it as a new mipmapped texture, writes its
  // name into names[index] and leaves it bound. An absent path does nothing;
  // a file that cannot be read ends the program.
  virtual void uploadTexture(TextureKind kind, std::uint32_t* names, const char* path,
                             int index) = 0;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Modal, with an OK button.
  virtual void showMessage(const char* text, const char* title, MessageIcon icon,
                           MessageOwner owner) = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Steady: never goes back, whatever the wall clock does. From an arbitrary
  // start.
  virtual std::chrono::nanoseconds now() = 0;
};

// The pieces together, as the app holds them.
struct Platform {
  WindowSystem& window;
  ViewCursor& cursor;
  TextureUploads& textures;
  MessageBoxes& messages;
  Clock& clock;
};
