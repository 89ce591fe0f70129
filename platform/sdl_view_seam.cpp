#include "platform/sdl_view_seam.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include "platform/input_state.h"
#include "platform/window.h"

namespace {

class SdlViewSeam final : public ViewSeam {
 public:
  Viewport viewport() override {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
  }

  // Asked of the window system at each call, not taken from the last drained
  // events: right after a warp those still hold the old position, and the
  // movement would be counted twice.
  void cursorPosition(int& x, int& y) override {
    int screenX = 0, screenY = 0;
    SDL_GetGlobalMouseState(&screenX, &screenY);
    int originX = 0, originY = 0;
    if (windowHandle) SDL_GetWindowPosition(windowHandle, &originX, &originY);
    x = screenX - originX;
    y = screenY - originY;
  }

  void warpCursor(int x, int y) override {
    if (windowHandle) SDL_WarpMouseInWindow(windowHandle, x, y);
  }

  void lookAt(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ,
              double upX, double upY, double upZ) override {
    gluLookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
  }
};

SdlViewSeam sdlSeam;

}  // namespace

void installSdlViewSeam() {
  installViewSeam(&sdlSeam);
}
