// The overlay in the program's own window: the sandbox with the SDL window,
// the GL uploads, Dear ImGui and the steady clock, as main puts them
// together, drawing the start-up scene under Xvfb.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/driver.h"
#include "app/globals.h"
#include "app/sandbox.h"
#include "app/shell.h"
#include "platform/sdl_platform.h"
#include "platform/virtual_keys.h"
#include "platform/window.h"
#include "render/overlay.h"
#include "render/texture_loader.h"
#include "tests/commands/command_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Frame {
  std::vector<std::uint8_t> rgb;
  // Brightness at (x, y), y from the top.
  int at(int x, int y) const {
    const std::size_t i = (std::size_t(kHeight - 1 - y) * kWidth + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2];
  }
};

// The back buffer as drawn, before the swap.
Frame readFrame() {
  Frame f;
  f.rgb.resize(std::size_t{kWidth} * kHeight * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, f.rgb.data());
  return f;
}

// Pixels of a region that differ between two frames.
int changed(const Frame& a, const Frame& b, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += a.at(x, y) != b.at(x, y) ? 1 : 0;
  return n;
}

class OverlayDisplayTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    ASSERT_TRUE(openWindow("Vardelix", kWidth, kHeight, 16, 0));
    window.setEventTap([this](const SDL_Event& e) { overlay.processEvent(e); });
  }
  void TearDown() override {
    sandbox.reset();
    closeWindow();
    CommandTest::TearDown();
  }
  void frame() {
    WindowMessage m;
    while (window.takeWindowMessage(m)) {
    }
    runFrame(*sandbox);
  }

  SdlWindowSystem window;
  SdlCursor sdlCursor;
  SdlMessageBoxes messages;
  GlTextureUploads uploads{messages};
  SteadyClock clock;
  Platform platform{window, sdlCursor, uploads, messages, clock};
  ImGuiOverlay overlay;
  std::unique_ptr<Sandbox> sandbox;
};

TEST_F(OverlayDisplayTest, TabShowsThePanelWithStatsMeasuredOnTheSteadyClock) {
  SandboxOptions options;
  options.readSavedWorld = false;
  sandbox = std::make_unique<Sandbox>(platform, options, &overlay);
  sandbox->buildStartupScene();

  // The very first start shows the hint.
  frame();
  ASSERT_EQ(sandbox->hint(), Sandbox::kHint);

  // Frames run until the figures have been measured once: real time passes.
  sandbox->runKeyCommand(kVkTab);
  for (int i = 0; i < 2000 && !sandbox->figures().ready; ++i) frame();
  ASSERT_TRUE(sandbox->figures().ready);
  const FrameStats::Figures first = sandbox->figures();
  EXPECT_GT(first.framesPerSecond, 0.0);
  EXPECT_TRUE(std::isfinite(first.framesPerSecond));
  EXPECT_GT(first.msPerStep, 0.0);
  EXPECT_GT(first.msPerDraw, 0.0);

  // Paused, the scene holds still: what changes is the overlay's.
  sandbox->runKeyCommand(kVkPause);
  frame();
  const Frame panel = readFrame();
  sandbox->runKeyCommand(kVkTab);
  frame();
  const Frame hidden = readFrame();
  EXPECT_GT(changed(panel, hidden, 260, 40, 620, 200), 5000) << "the panel at the top right";
  EXPECT_EQ(changed(panel, hidden, 10, 200, 230, 400), 0) << "the scene beside it is untouched";

  // The stats line is redrawn as the figures change: wait for a refresh
  // that changed them and compare that line's pixels.
  sandbox->runKeyCommand(kVkTab);
  frame();
  const Frame shown = readFrame();
  const FrameStats::Figures before = sandbox->figures();
  for (int i = 0; i < 2000 && sandbox->figures().framesPerSecond == before.framesPerSecond; ++i)
    frame();
  ASSERT_NE(sandbox->figures().framesPerSecond, before.framesPerSecond);
  frame();
  const Frame later = readFrame();
  // The fps line, under the panel's title and the Stats header...
  EXPECT_GT(changed(shown, later, 255, 58, 620, 76), 0);
  // ... and nothing below the figures that changed.
  EXPECT_EQ(changed(shown, later, 255, 140, 620, 460), 0);
}

TEST_F(OverlayDisplayTest, CWritesTheFrameWithoutTheOverlayAndSaysWhere) {
  SandboxOptions options;
  options.readSavedWorld = false;
  sandbox = std::make_unique<Sandbox>(platform, options, &overlay);
  sandbox->buildStartupScene();
  sandbox->runKeyCommand(kVkTab);
  frame();
  sandbox->runKeyCommand(kVkC);
  frame();
  const std::string notice = sandbox->notice();
  ASSERT_EQ(notice.rfind("screenshot saved: data/screenshots/vardelix-", 0), 0u) << notice;
  const std::string path = notice.substr(std::string("screenshot saved: ").size());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_GT(fs::file_size(path), 1000u);
}

}  // namespace

namespace {

// Everything the scene's draw relies on, as GL holds it.
struct GlState {
  GLfloat color[4], texCoord[4];
  GLdouble projection[16], modelView[16];
  GLint viewport[4], texture, matrixMode, blendSource, blendDestination;
  GLboolean blend, depthTest, texturing, depthMask;

  static GlState now() {
    GlState s;
    glGetFloatv(GL_CURRENT_COLOR, s.color);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, s.texCoord);
    glGetDoublev(GL_PROJECTION_MATRIX, s.projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, s.modelView);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
    glGetIntegerv(GL_MATRIX_MODE, &s.matrixMode);
    glGetIntegerv(GL_BLEND_SRC, &s.blendSource);
    glGetIntegerv(GL_BLEND_DST, &s.blendDestination);
    s.blend = glIsEnabled(GL_BLEND);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    s.texturing = glIsEnabled(GL_TEXTURE_2D);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    return s;
  }
};

TEST_F(OverlayDisplayTest, TheCornerLineLeavesTheSceneItsGlStateAndDrawsNothingElse) {
  glClearColor(0, 0, 0, 0.5f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);  // as a particle pass leaves it
  glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
  glTexCoord2f(0.0f, 1.0f);
  const GlState before = GlState::now();

  OverlayContent content;
  content.notice = "screenshot saved: somewhere";
  overlay.draw(content);  // a new line is measured in its first frame, drawn from the next
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const OverlayActions actions = overlay.draw(content);
  EXPECT_TRUE(actions.keys.empty());
  const GlState after = GlState::now();
  EXPECT_EQ(std::memcmp(before.color, after.color, sizeof before.color), 0);
  EXPECT_EQ(std::memcmp(before.texCoord, after.texCoord, sizeof before.texCoord), 0);
  EXPECT_EQ(std::memcmp(before.projection, after.projection, sizeof before.projection), 0);
  EXPECT_EQ(std::memcmp(before.modelView, after.modelView, sizeof before.modelView), 0);
  EXPECT_EQ(std::memcmp(before.viewport, after.viewport, sizeof before.viewport), 0);
  EXPECT_EQ(after.texture, before.texture);
  EXPECT_EQ(after.matrixMode, before.matrixMode);
  EXPECT_EQ(after.blendSource, before.blendSource);
  EXPECT_EQ(after.blendDestination, before.blendDestination);
  EXPECT_EQ(after.blend, before.blend);
  EXPECT_EQ(after.depthTest, before.depthTest);
  EXPECT_EQ(after.texturing, before.texturing);
  EXPECT_EQ(after.depthMask, before.depthMask);

  // The line's box in the bottom left corner; the rest still the clear colour.
  const Frame f = readFrame();
  int lit = 0, elsewhere = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const bool corner = x < 320 && y > kHeight - 50;
      (corner ? lit : elsewhere) += f.at(x, y) != 0 ? 1 : 0;
    }
  EXPECT_GT(lit, 500);
  EXPECT_EQ(elsewhere, 0);

  // Nothing to show: not a single GL call reaches the frame.
  glClear(GL_COLOR_BUFFER_BIT);
  overlay.draw(OverlayContent{});
  const Frame empty = readFrame();
  for (int y = 0; y < kHeight; y += 7)
    for (int x = 0; x < kWidth; x += 7) ASSERT_EQ(empty.at(x, y), 0) << x << ", " << y;
}

}  // namespace
