/*
 * Checks that openWindow fails in an orderly way when SDL can give it no usable window system: it
 * returns false, leaves windowHandle null, clears fullscreenFlag and names the failed step on
 * stderr. Two tests choose an SDL video driver by name through a shared helper, while the one
 * between them makes the display addresses unreachable. Every test ends with shutdownWindowSystem,
 * so the next can start SDL's video again under other settings.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/window.h"

namespace {

class WindowFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { SDL_setenv("VARDELIX_NO_MODAL", "1", 1); }
  void TearDown() override { shutdownWindowSystem(); }

  // Opens with the given video driver and returns what was reported.
  static std::string failedOpen(const char* driver) {
    SDL_setenv("SDL_VIDEODRIVER", driver, 1);
    // Raised beforehand, so the 0 expected below shows that a failed open clears it too.
    fullscreenFlag = 1;
    testing::internal::CaptureStderr();
    bool opened = openWindow("Vardelix", 640, 480, 16, 1);
    std::string reported = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_EQ(windowHandle, nullptr);
    EXPECT_EQ(fullscreenFlag, 0) << "every creation clears the request";
    return reported;
  }
};

TEST_F(WindowFailureTest, NoWindowSystemFailsAtRegistration) {
  EXPECT_EQ(failedOpen("vardelix-no-such-driver"), "ERROR: Failed To Register The Window Class.\n");
}

// Without a display SDL would pick its offscreen driver by itself: a window
// nobody sees, and a program that runs on unseen.
TEST_F(WindowFailureTest, NoDisplayToReachFailsAtRegistration) {
  // A std::string must not be built from null, so an unset variable is saved as empty text.
  const std::string display = SDL_getenv("DISPLAY") ? SDL_getenv("DISPLAY") : "";
  const std::string wayland = SDL_getenv("WAYLAND_DISPLAY") ? SDL_getenv("WAYLAND_DISPLAY") : "";
  SDL_setenv("DISPLAY", ":vardelix-no-such-display", 1);
  SDL_setenv("WAYLAND_DISPLAY", "vardelix-no-such-display", 1);
  SDL_setenv("SDL_VIDEODRIVER", "", 1);
  fullscreenFlag = 1;
  testing::internal::CaptureStderr();
  const bool opened = openWindow("Vardelix", 640, 480, 16, 1);
  const std::string reported = testing::internal::GetCapturedStderr();
  SDL_setenv("DISPLAY", display.c_str(), 1);
  SDL_setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_EQ(windowHandle, nullptr);
  EXPECT_NE(reported.find("ERROR: Failed To Register The Window Class.\n"), std::string::npos)
      << reported;
}

TEST_F(WindowFailureTest, WindowSystemWithoutOpenGlFailsAtTheDeviceContext) {
  EXPECT_EQ(failedOpen("dummy"), "ERROR: Can't Create A GL Device Context.\n");
}

}  // namespace
