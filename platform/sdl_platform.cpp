#include "platform/sdl_platform.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/events.h"
#include "platform/window.h"

namespace {

// The pointer straight from the X server. SDL's global mouse state is cached
// between input events on X11, so a read right after a warp, or after a move
// made by another client, could still see the old position.
bool queryX11Pointer(SDL_Window* window, Display*& display, int& x, int& y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  ::Window root, child;
  int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  unsigned int buttons = 0;
  if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY,
                     &windowX, &windowY, &buttons))
    return false;
  display = info.info.x11.display;
  x = windowX;
  y = windowY;
  return true;
}

}  // namespace

std::uint8_t& SdlWindowSystem::fullscreenFlag() {
  return ::fullscreenFlag;
}

bool SdlWindowSystem::openWindow(const char* caption, int width, int height, int colourBits,
                                 std::uint8_t fullscreen) {
  return ::openWindow(caption, width, height, colourBits, fullscreen);
}

void SdlWindowSystem::closeWindow() {
  ::closeWindow();
}

void SdlWindowSystem::shutdownWindowSystem() {
  ::shutdownWindowSystem();
}

void SdlWindowSystem::resizeView(int width, int height) {
  ::resizeView(width, height);
}

void SdlWindowSystem::swapWindowBuffers() {
  ::swapWindowBuffers();
}

bool SdlWindowSystem::takeWindowMessage(WindowMessage& message) {
  return ::takeWindowMessage(message, tap_);
}

Viewport SdlCursor::viewport() {
  GLint v[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, v);
  return {v[0], v[1], v[2], v[3]};
}

// Asked of the window system at each call, not taken from the last drained
// events: right after a warp those still hold the old position, and the
// movement would be counted twice.
void SdlCursor::cursorPosition(int& x, int& y) {
  readFromX11_ = windowHandle && queryX11Pointer(windowHandle, display_, x, y);
  if (readFromX11_) {
    lastX_ = x;
    lastY_ = y;
    return;
  }
  int screenX = 0, screenY = 0;
  SDL_GetGlobalMouseState(&screenX, &screenY);
  int originX = 0, originY = 0;
  if (windowHandle) SDL_GetWindowPosition(windowHandle, &originX, &originY);
  x = screenX - originX;
  y = screenY - originY;
}

// After a read from the X server the pointer is moved by the difference from
// what was read, not to an absolute point: a movement the user makes between
// the read and the warp then survives it instead of being lost.
void SdlCursor::warpCursor(int x, int y) {
  if (!windowHandle) return;
  if (readFromX11_) {
    readFromX11_ = false;
    const int dx = x - lastX_;
    const int dy = y - lastY_;
    if (dx == 0 && dy == 0) return;
    XWarpPointer(display_, None, None, 0, 0, 0, 0, dx, dy);
    XFlush(display_);
    return;
  }
  SDL_WarpMouseInWindow(windowHandle, x, y);
}

void SdlCursor::showCursor(bool shown) {
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

void SdlMessageBoxes::showMessage(const char* text, const char* title, MessageIcon icon,
                                  MessageOwner owner) {
  ::showMessage(text, title, icon, owner);
}

std::chrono::nanoseconds SteadyClock::now() {
  return std::chrono::steady_clock::now().time_since_epoch();
}
