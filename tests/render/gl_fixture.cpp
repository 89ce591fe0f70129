/*
 * Opens one window and GL context, shared by the suites in the binary, and resets view and state
 * before each test. A test draws, then reads the back buffer with readFrame before TearDown swaps
 * it, since a swap leaves that buffer undefined.
 */
#include "tests/render/gl_fixture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <cstdlib>

#include "platform/window.h"

namespace {

SDL_Window* testWindow = nullptr;
SDL_GLContext testContext = nullptr;

}  // namespace

void GlTest::SetUpTestSuite() {
  setenv("VARDELIX_NO_MODAL", "1", 1);
  // GoogleTest calls this once per suite, so later suites reuse the first window. Failures here
  // only return; SetUp reports the null context.
  if (testWindow) return;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  testWindow = SDL_CreateWindow("render test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                kWidth, kHeight, SDL_WINDOW_OPENGL);
  if (!testWindow) return;
  testContext = SDL_GL_CreateContext(testWindow);
}

void GlTest::SetUp() {
  ASSERT_NE(testContext, nullptr) << "no GL context (needs a display): " << SDL_GetError();
  ASSERT_EQ(SDL_GL_MakeCurrent(testWindow, testContext), 0) << SDL_GetError();
  // The program's view: 45-degree perspective, near 10, far 10000.
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<GLdouble>(kWidth) / kHeight, 10.0, 10000.0);
  // Left current so that a draw's glLoadIdentity resets the view, not the projection.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  initRenderState();
  // glClear skips the depth buffer while depth writes are masked.
  glDepthMask(GL_TRUE);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void GlTest::TearDown() {
  if (testWindow) SDL_GL_SwapWindow(testWindow);
}

GlTest::Frame GlTest::readFrame() {
  Frame f;
  f.rgb.resize(std::size_t{kWidth} * kHeight * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
  return f;
}

GlTest::Pixel GlTest::Frame::at(int x, int yFromTop) const {
  // Flips the row: at(0, 0) reads index 479 * 640 * 3 = 919680. Coordinates are not range-checked.
  const std::size_t i = (std::size_t(kHeight - 1 - yFromTop) * kWidth + x) * 3;
  return {rgb[i], rgb[i + 1], rgb[i + 2]};
}
