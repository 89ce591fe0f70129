#pragma once

#include <cstdint>

struct SDL_Window;
typedef void* SDL_GLContext;

// The stored fullscreen request, initially true; every creation clears it, so
// only the first window can cover the screen.
extern std::uint8_t fullscreenFlag;
// The window; none before the first creation and after a close.
extern SDL_Window* windowHandle;
// The one rendering context. It outlives every window so that texture names
// stay valid across a re-creation; none until the first creation makes it.
extern SDL_GLContext renderContext;

// A fullscreen request gives a borderless window of the desktop's size at
// (0, 0), without a display-mode change; otherwise a framed window whose client
// area is width x height. On failure everything opened is closed again, the
// message is shown, and the result is false.
bool openWindow(const char* caption, int width, int height, int colourBits,
                std::uint8_t fullscreen);
// Releases the window; the rendering context is only detached from it.
void closeWindow();
// Ends the window system for good: deletes the rendering context. Called
// once, after the last closeWindow.
void shutdownWindowSystem();

void resizeView(int width, int height);
bool initRenderState();
// Presents the back buffer of the current window; nothing without one.
void swapWindowBuffers();
