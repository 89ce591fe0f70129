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

TEST_F(WindowFailureTest, WindowSystemWithoutOpenGlFailsAtTheDeviceContext) {
  EXPECT_EQ(failedOpen("dummy"), "ERROR: Can't Create A GL Device Context.\n");
}

}  // namespace
