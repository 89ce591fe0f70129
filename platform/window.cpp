#include "platform/window.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include "platform/events.h"
#include "platform/message_box.h"

std::uint8_t fullscreenFlag = 1;
SDL_Window* windowHandle = nullptr;
SDL_GLContext renderContext = nullptr;

namespace {

// True while renderContext is current on windowHandle.
bool contextCurrent = false;

// The buffer request is made once and reused unchanged, colour bits included.
bool pixelFormatFilled = false;
int requestedColourBits = 16;

bool videoStarted = false;

void creationError(const char* text) {
  showMessage(text, "ERROR", MessageIcon::Exclamation);
}

void shutdownError(const char* text) {
  showMessage(text, "SHUTDOWN ERROR", MessageIcon::Information);
}

void fillPixelFormat(int colourBits) {
  if (!pixelFormatFilled) {
    requestedColourBits = colourBits;
    pixelFormatFilled = true;
  }
  // Double-buffered RGBA with no alpha, accumulation or stencil planes. The
  // driver may give more colour or depth bits than asked for.
  if (requestedColourBits == 16) {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
  } else {
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  }
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_BUFFER_SIZE, requestedColourBits);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, 0);
}

// SDL reports a missing GL library or a missing matching visual as a failed
// window creation; tell them apart so the message names the real cause.
const char* classifyCreationFailure(int width, int height) {
  SDL_Window* probe = SDL_CreateWindow("", 0, 0, width, height, SDL_WINDOW_HIDDEN);
  if (!probe) return "Window Creation Error.";
  SDL_DestroyWindow(probe);
  if (SDL_GL_LoadLibrary(nullptr) != 0) return "Can't Create A GL Device Context.";
  return "Can't Find A Suitable PixelFormat.";
}

// SDL's drivers that draw where nobody sees, chosen without SDL_VIDEODRIVER
// naming one (a test may ask for them).
bool invisibleDriverUnasked() {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && *asked != '\0') return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr &&
         (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
}

}  // namespace

bool openWindow(const char* caption, int width, int height, int colourBits,
                std::uint8_t fullscreen) {
  fullscreenFlag = 0;
  if (!videoStarted) {
    // The window closing must not end the program by itself: its close
    // request goes through the message handler like any other message.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      creationError("Failed To Register The Window Class.");
      return false;
    }
    // With no display to reach, SDL falls back on its offscreen driver
    // unasked, and the program would run on without a window anyone sees.
    if (invisibleDriverUnasked()) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      creationError("Failed To Register The Window Class.");
      return false;
    }
    videoStarted = true;
  }
  // Stands for swallowing the screen-saver and monitor power-off requests.
  SDL_DisableScreenSaver();

  if (fullscreen) {
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
      closeWindow();
      creationError("Window Creation Error.");
      return false;
    }
    width = desktop.w;
    height = desktop.h;
  }
  // Hidden over the window for the rest of the run; never shown again.
  SDL_ShowCursor(SDL_DISABLE);

  fillPixelFormat(colourBits);
  // Reusing the kept context on the new window needs it to share the old one's
  // buffer layout, which the unchanged request guarantees.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  flags |= fullscreen ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
  // SDL sizes and places the client area, so no growing to a frame size.
  windowHandle = SDL_CreateWindow(caption, 0, 0, width, height, flags);
  if (!windowHandle) {
    const char* text = classifyCreationFailure(width, height);
    closeWindow();
    creationError(text);
    return false;
  }

  if (!renderContext) {
    renderContext = SDL_GL_CreateContext(windowHandle);
    if (!renderContext) {
      closeWindow();
      creationError("Can't Create A GL Rendering Context.");
      return false;
    }
  }
  if (SDL_GL_MakeCurrent(windowHandle, renderContext) != 0) {
    closeWindow();
    creationError("Can't Activate The GL Rendering Context.");
    return false;
  }
  contextCurrent = true;

  SDL_ShowWindow(windowHandle);
  SDL_RaiseWindow(windowHandle);
  SDL_SetWindowInputFocus(windowHandle);
  if (!fullscreen) {
    // The frame's outer corner goes to (0, 0); a window manager may only tell
    // the frame size once the window is shown.
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(windowHandle, &top, &left, nullptr, nullptr) == 0 &&
        (top > 0 || left > 0))
      SDL_SetWindowPosition(windowHandle, left, top);
  }

  resizeView(width, height);
  if (!initRenderState()) {
    closeWindow();
    creationError("Initialization Failed.");
    return false;
  }
  return true;
}

void closeWindow() {
  if (contextCurrent) {
    // The context itself is kept for the next window (its textures with it).
    if (SDL_GL_MakeCurrent(nullptr, nullptr) != 0) shutdownError("Release Of DC And RC Failed.");
    contextCurrent = false;
  }
  if (windowHandle) {
    destroyWindowKeepingKeys(windowHandle);
    // Forgotten at once: a stale handle would be used by cursor warps.
    windowHandle = nullptr;
  }
}

void shutdownWindowSystem() {
  if (renderContext) {
    SDL_GL_DeleteContext(renderContext);
    renderContext = nullptr;
  }
  if (videoStarted) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted = false;
  }
}

void resizeView(int width, int height) {
  // Size messages before a context is current have no effect; the creation
  // sets the view once it is.
  if (!SDL_GL_GetCurrentContext()) return;
  if (height == 0) height = 1;
  glViewport(0, 0, width, height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<GLdouble>(width) / static_cast<GLdouble>(height), 10.0, 10000.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

bool initRenderState() {
  glShadeModel(GL_SMOOTH);
  glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
  glClearDepth(1.0);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glEnable(GL_BLEND);
  glEnable(GL_POINT_SMOOTH);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  return true;
}

void swapWindowBuffers() {
  if (windowHandle && contextCurrent) SDL_GL_SwapWindow(windowHandle);
}
