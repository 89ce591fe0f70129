/*
 * Runs the real window code against a live X display and reads the outcome back from SDL and
 * OpenGL. The tests cover the size and style of a new window, the render state and projection,
 * closing and reopening, held keys and the pointer. They share the globals windowHandle,
 * renderContext and fullscreenFlag, which openWindow and closeWindow change, so each test opens
 * its own window and the fixture takes it down. Key tests feed F12 in through xdotool or SDL's
 * event queue and compare the messages that takeWindowMessage hands out.
 */
#include "platform/window.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/sdl_platform.h"
#include "platform/virtual_keys.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { SDL_setenv("VARDELIX_NO_MODAL", "1", 1); }
  void TearDown() override {
    // Runs even when an ASSERT has ended the test early. Closing the window leaves the GL context
    // alive for a next one, so the shutdown has to follow.
    closeWindow();
    shutdownWindowSystem();
  }

  static Viewport glViewportNow() {
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    return {v[0], v[1], v[2], v[3]};
  }
  static void expectViewport(const Viewport& v, int width, int height) {
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.y, 0);
    EXPECT_EQ(v.width, width);
    EXPECT_EQ(v.height, height);
  }
  // OpenGL stores the matrix by columns: m[0] and m[5] scale x and y, m[10] and m[14] map depth,
  // and m[11] is the -1 that makes the divide use the distance.
  static void projection(GLdouble m[16]) { glGetDoublev(GL_PROJECTION_MATRIX, m); }
};

// 1 / tan(45 degrees / 2)
constexpr double kFocal = 2.414213562373095;

TEST_F(WindowTest, FullscreenRequestCoversTheDesktopWithoutAModeChange) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 1));
  SDL_DisplayMode desktop, current;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &current), 0);
  EXPECT_EQ(current.w, desktop.w);
  EXPECT_EQ(current.h, desktop.h);

  int w, h, x, y;
  SDL_GL_GetDrawableSize(windowHandle, &w, &h);
  SDL_GetWindowPosition(windowHandle, &x, &y);
  // The full-screen request overrides the 640 x 480 passed in. The result is an ordinary
  // borderless window as large as the desktop, without SDL's own full-screen flag.
  EXPECT_EQ(w, desktop.w);
  EXPECT_EQ(h, desktop.h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  Uint32 flags = SDL_GetWindowFlags(windowHandle);
  EXPECT_TRUE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_FALSE(flags & SDL_WINDOW_FULLSCREEN);
  EXPECT_EQ(fullscreenFlag, 0);
  expectViewport(glViewportNow(), desktop.w, desktop.h);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
}

TEST_F(WindowTest, WindowedRequestGivesThatClientAreaAndTheRequestedBuffers) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  int w, h, x, y;
  SDL_GL_GetDrawableSize(windowHandle, &w, &h);
  SDL_GetWindowPosition(windowHandle, &x, &y);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(x, 0);  // no window manager: the client corner is the outer corner
  EXPECT_EQ(y, 0);
  Uint32 flags = SDL_GetWindowFlags(windowHandle);
  EXPECT_FALSE(flags & SDL_WINDOW_BORDERLESS);
  EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
  EXPECT_STREQ(SDL_GetWindowTitle(windowHandle), "Vardelix");

  int doubleBuffer = 0, depth = 0;
  SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &doubleBuffer);
  SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
  EXPECT_EQ(doubleBuffer, 1);
  // SDL treats the depth size as a minimum, so a driver may give 24 bits where 16 would do.
  EXPECT_GE(depth, 16);
  expectViewport(glViewportNow(), 640, 480);
}

TEST_F(WindowTest, RenderStateAndProjection) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  GLint value;
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_SMOOTH);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[1], 0.0f);
  EXPECT_EQ(clear[2], 0.0f);
  EXPECT_FLOAT_EQ(clear[3], 0.5f);
  GLfloat depthClear;
  glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
  EXPECT_EQ(depthClear, 1.0f);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LESS);
  glGetIntegerv(GL_PERSPECTIVE_CORRECTION_HINT, &value);
  EXPECT_EQ(value, GL_NICEST);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_POINT_SMOOTH));
  glGetIntegerv(GL_POINT_SMOOTH_HINT, &value);
  EXPECT_EQ(value, GL_NICEST);
  glGetIntegerv(GL_BLEND_SRC, &value);
  EXPECT_EQ(value, GL_SRC_ALPHA);
  glGetIntegerv(GL_BLEND_DST, &value);
  EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  glGetIntegerv(GL_MATRIX_MODE, &value);
  EXPECT_EQ(value, GL_MODELVIEW);

  GLdouble m[16];
  projection(m);
  EXPECT_NEAR(m[5], kFocal, 1e-6);
  // The x scale is the y scale divided by the aspect: 2.414 * 480 / 640 is about 1.811.
  EXPECT_NEAR(m[0], kFocal * 480.0 / 640.0, 1e-6);
  // These are -(far + near) / (far - near), about -1.002, and below it -2 * far * near / (far -
  // near), about -20.02.
  EXPECT_NEAR(m[10], -10010.0 / 9990.0, 1e-6);  // near 10, far 10000
  EXPECT_NEAR(m[14], -200000.0 / 9990.0, 1e-5);
  EXPECT_EQ(m[11], -1.0);
}

TEST_F(WindowTest, ResizeViewTurnsHeightZeroIntoOne) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  glMatrixMode(GL_PROJECTION);
  glTranslatef(1, 2, 3);  // any stale transform is replaced
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 2, 3);

  // A height of 0 would make the aspect a division by zero; taken as 1, it gives 300 / 1.
  resizeView(300, 0);
  expectViewport(glViewportNow(), 300, 1);
  GLdouble m[16];
  projection(m);
  EXPECT_NEAR(m[5], kFocal, 1e-6);
  EXPECT_NEAR(m[0], kFocal / 300.0, 1e-7);  // aspect 300 / 1
  GLdouble mv[16];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  // Indices 0, 5, 10 and 15 are the diagonal, so this expects the identity matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mv[i], i % 5 == 0 ? 1.0 : 0.0) << i;

  // The true aspect is 1.5, giving an x scale of about 1.609. Integer division would make it 1 and
  // leave 2.414.
  resizeView(333, 222);
  expectViewport(glViewportNow(), 333, 222);
  projection(m);
  EXPECT_NEAR(m[0], kFocal * 222.0 / 333.0, 1e-6) << "aspect in floating point, not 333 / 222";
}

TEST_F(WindowTest, RecreationKeepsTexturesAndTheHiddenCursor) {
  // The first open covers the desktop and clears this flag, so the later opens, which pass the
  // flag on, get a 640 x 480 window.
  fullscreenFlag = 1;
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, fullscreenFlag));
  const GLubyte texels[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // A row is 6 bytes. With the default alignment of 4 OpenGL would step 8 bytes per row and read
  // past the 12-byte array; the read-back below needs the same setting.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
  SDL_GLContext context = renderContext;

  for (int i = 0; i < 2; ++i) {
    closeWindow();
    EXPECT_EQ(windowHandle, nullptr);
    ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, fullscreenFlag));
    int w, h;
    SDL_GL_GetDrawableSize(windowHandle, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // Textures belong to the context, so they outlive the window only if the same context is made
    // current on the new one.
    EXPECT_EQ(renderContext, context);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_TRUE(glIsTexture(name));
    GLubyte back[sizeof texels] = {};
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, back);
    for (std::size_t k = 0; k < sizeof texels; ++k) EXPECT_EQ(back[k], texels[k]) << k;
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  swapWindowBuffers();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Real key presses on the test display, through the X server's test input.
void xdotool(const std::string& args) {
  // A fatal assertion in a helper leaves only the helper: the test is marked failed but runs on.
  ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args;
}

// Takes messages until `stop` holds for one (or 30 s pass) and returns the F12
// presses and releases taken on the way, the stopping one included.
template <typename Stop>
std::vector<MessageKind> f12MessagesUntil(Stop stop) {
  std::vector<MessageKind> f12;
  Uint32 deadline = SDL_GetTicks() + 30000;
  // The macro compares by signed difference, so the deadline holds even if the tick counter wraps.
  // At the deadline the list gathered so far is returned instead of hanging.
  while (!SDL_TICKS_PASSED(SDL_GetTicks(), deadline)) {
    WindowMessage m;
    if (!takeWindowMessage(m)) {
      SDL_Delay(1);
      continue;
    }
    if ((m.kind == MessageKind::KeyDown || m.kind == MessageKind::KeyUp) && m.first == kVkF12)
      f12.push_back(m.kind);
    if (stop(m)) break;
  }
  return f12;
}

bool isF12(const WindowMessage& m) {
  return (m.kind == MessageKind::KeyDown || m.kind == MessageKind::KeyUp) && m.first == kVkF12;
}

bool isFocusGained(const WindowMessage& m) {
  return m.kind == MessageKind::Activation && lowWord(m.first) == 1;
}

using Kinds = std::vector<MessageKind>;

// SDL lets go of held keys when the focused window goes and presses them
// again for the next one; a held F12 then re-created the window endlessly.
TEST_F(WindowTest, AKeyHeldAcrossARecreationStaysDownUntilReleased) {
  // The X server keeps key state beyond a window's life, so a key left down by an earlier test is
  // let go first.
  xdotool("keyup F12");
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  xdotool("keydown F12");
  // The press must be taken before the window closes, or the new window would have no held key to
  // carry over.
  ASSERT_EQ(f12MessagesUntil(isF12), Kinds{MessageKind::KeyDown});

  closeWindow();
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  EXPECT_EQ(f12MessagesUntil(isFocusGained), Kinds{}) << "no release while the key is held";
  xdotool("keyup F12");
  // isF12 stops at the first press or release, so a repeated press would end the wait and show up
  // here as KeyDown.
  EXPECT_EQ(f12MessagesUntil(isF12), Kinds{MessageKind::KeyUp}) << "and no second press";
}

// The key-repeat presses of a held F12, as the X server sends them: marked as
// repeats in the window that took the press, unmarked in one made after it.
void pushF12(Uint32 type, Uint8 repeat) {
  // Pushed events go straight into the queue and skip SDL's own keyboard tracking, so the test
  // decides which presses carry the repeat mark.
  SDL_Event event{};
  event.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = SDL_SCANCODE_F12;
  event.key.keysym.sym = SDLK_F12;
  event.key.windowID = SDL_GetWindowID(windowHandle);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

bool isF12Up(const WindowMessage& m) {
  return m.kind == MessageKind::KeyUp && m.first == kVkF12;
}

// Each press re-created the window, so a held F12 re-created it at the
// key-repeat rate and an Escape could reach a window already going.
TEST_F(WindowTest, AHeldF12IsOnePressWhateverItsRepeats) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  pushF12(SDL_KEYDOWN, 0);
  pushF12(SDL_KEYDOWN, 1);
  pushF12(SDL_KEYUP, 0);
  // Three events give two messages, as the marked repeat is swallowed. The extra parentheses keep
  // the macro from splitting the list at its comma.
  EXPECT_EQ(f12MessagesUntil(isF12Up), (Kinds{MessageKind::KeyDown, MessageKind::KeyUp}));

  pushF12(SDL_KEYDOWN, 0);
  ASSERT_EQ(f12MessagesUntil(isF12), Kinds{MessageKind::KeyDown});
  closeWindow();
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  // F12 is still down from the old window, so this press counts as a repeat although it is
  // unmarked. Only the release comes through.
  pushF12(SDL_KEYDOWN, 0);
  pushF12(SDL_KEYDOWN, 1);
  pushF12(SDL_KEYUP, 0);
  EXPECT_EQ(f12MessagesUntil(isF12Up), Kinds{MessageKind::KeyUp}) << "after the re-creation";

  pushF12(SDL_KEYDOWN, 0);
  pushF12(SDL_KEYUP, 0);
  EXPECT_EQ(f12MessagesUntil(isF12Up), (Kinds{MessageKind::KeyDown, MessageKind::KeyUp}))
      << "a new press after the release";
}

TEST_F(WindowTest, AKeyLetGoWhileNoWindowHasTheFocusIsReleased) {
  xdotool("keyup F12");
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  xdotool("keydown F12");
  ASSERT_EQ(f12MessagesUntil(isF12), Kinds{MessageKind::KeyDown});

  closeWindow();
  // No window is there to receive this release, so the next one has to report it, or F12 would
  // count as held for good.
  xdotool("keyup F12");
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  EXPECT_EQ(f12MessagesUntil(isF12), Kinds{MessageKind::KeyUp});
}

TEST_F(WindowTest, SdlCursorReadsTheCursorLiveAfterAWarp) {
  ASSERT_TRUE(openWindow("Vardelix", 640, 480, 16, 0));
  SdlCursor cursor;
  Viewport v = cursor.viewport();
  expectViewport(v, 640, 480);

  // Move the client area off the screen corner so client and screen
  // coordinates differ.
  SDL_SetWindowPosition(windowHandle, 50, 60);
  // The X server moves the window asynchronously, so this waits up to 200 * 5 ms, about a second,
  // for the new position to arrive.
  for (int i = 0; i < 200; ++i) {
    SDL_PumpEvents();
    int x, y;
    SDL_GetWindowPosition(windowHandle, &x, &y);
    if (x == 50 && y == 60) break;
    SDL_Delay(5);
  }
  int x = -1, y = -1;
  // No events are drained between the warps and the reads.
  cursor.warpCursor(320, 240);
  cursor.cursorPosition(x, y);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  cursor.warpCursor(10, 20);
  cursor.cursorPosition(x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  // A move made between a read and the warp that follows it is kept: the
  // warp shifts the pointer by what the reader wanted, from where it is now.
  SDL_WarpMouseGlobal(50 + 10 + 7, 60 + 20 + 3);
  cursor.warpCursor(320, 240);
  cursor.cursorPosition(x, y);
  // The last read gave (10, 20), so the warp to (320, 240) asks for a shift of (310, 220). The
  // pointer was by then at client (17, 23), which ends at (327, 243).
  EXPECT_EQ(x, 327);
  EXPECT_EQ(y, 243);
}

}  // namespace
