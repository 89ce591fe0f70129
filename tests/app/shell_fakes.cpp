/*
 * Stands in for the window, the scene and the key commands, so that the loop and the message
 * handler can be tested without a display. The fakes add a line to one shared list, calls, and the
 * order of those lines is what tests compare. Tests steer them through the queues of messages and
 * opening results and through callbacks run from inside a fake. All of this is global, so reset
 * must run between tests.
 */
#include "tests/app/shell_fakes.h"

#include <algorithm>
#include <cstdio>

#include "app/globals.h"
#include "app/shell.h"
#include "platform/events.h"
#include "platform/input_state.h"
#include "platform/window.h"
#include "render/draw_scene.h"

namespace fakes {

std::vector<std::string> calls;
std::deque<WindowMessage> pending;
std::deque<bool> openResults;
std::function<void(int)> onDraw;
std::function<void()> onStep;
std::function<void(int)> onSwap;
std::function<void(int)> onKeyCommand;
// Counted from 0 and handed to onDraw, so that a test can act at a chosen frame; swaps does the
// same for onSwap.
int frames = 0;
int swaps = 0;

void reset() {
  calls.clear();
  pending.clear();
  openResults.clear();
  // Callbacks often capture the test that set them, so one left over would reach into an object
  // that no longer exists.
  onDraw = nullptr;
  onStep = nullptr;
  onSwap = nullptr;
  onKeyCommand = nullptr;
  frames = 0;
  swaps = 0;
  std::fill(std::begin(KeyState), std::end(KeyState), 0);
  MouseButtons[0] = MouseButtons[1] = 0;
  substepsPerFrame = 0;
  windowActive = 1;
  fullscreenFlag = 1;
  int code;
  // Requests are taken until none is left, or a quit posted by one test would end the next test's
  // run.
  while (takeQuitRequest(code)) {
  }
}

// Counts whole lines: "key 115" alone would not match "key 115 down=0".
int count(const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace fakes

using fakes::calls;

// The world and model libraries are not linked: these stand in for the
// program's instances.
World::World() {}
Scene::Scene() {}
Model::~Model() {}
World world;
Scene scene;
Model currentModel;
LogStream logStream;
std::FILE* debugFile = nullptr;
std::uint8_t fullscreenFlag = 1;
SDL_Window* windowHandle = nullptr;
SDL_GLContext renderContext = nullptr;

bool openWindow(const char* caption, int width, int height, int colourBits,
                std::uint8_t fullscreen) {
  char line[128];
  std::snprintf(line, sizeof line, "open %s %dx%d/%d full=%d", caption, width, height, colourBits,
                fullscreen);
  calls.push_back(line);
  // Cleared on every opening, even when full screen was asked for or the opening is about to fail.
  fullscreenFlag = 0;
  // With nothing queued each opening succeeds, so a test lists results only up to the failure it
  // needs.
  if (fakes::openResults.empty()) return true;
  bool ok = fakes::openResults.front();
  fakes::openResults.pop_front();
  return ok;
}
void closeWindow() {
  calls.push_back("close");
}
void shutdownWindowSystem() {
  calls.push_back("shutdown");
}
void swapWindowBuffers() {
  calls.push_back("swap");
  // The number is taken and the count raised before the callback runs.
  int swap = fakes::swaps++;
  if (fakes::onSwap) fakes::onSwap(swap);
}
void resizeView(int width, int height) {
  calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
}
bool initRenderState() {
  return true;
}

// Queued messages go first, and a posted quit is delivered only once the queue is empty. A quit
// posted by a key command therefore does not overtake messages already waiting.
bool takeWindowMessage(WindowMessage& message) {
  if (!fakes::pending.empty()) {
    message = fakes::pending.front();
    fakes::pending.pop_front();
    return true;
  }
  int code = 0;
  if (takeQuitRequest(code)) {
    message = {MessageKind::Quit, static_cast<std::uint32_t>(code), 0};
    return true;
  }
  return false;
}

void buildStartupScene(World&, Scene&, Model&) {
  calls.push_back("startup");
}

void runKeyCommand(World&, Scene&, Model&, int vk) {
  // The callback runs before the line is added, so down= shows the key's byte after the callback.
  // The mask keeps the index within 0 to 255.
  if (fakes::onKeyCommand) fakes::onKeyCommand(vk);
  calls.push_back("key " + std::to_string(vk) + " down=" + std::to_string(KeyState[vk & 255]));
}

void World::step() {
  calls.push_back("step");
  // The step is recorded first, so it counts even if the callback changes the number of steps
  // still to run.
  if (fakes::onStep) fakes::onStep();
}

void drawScene(Scene&, World&) {
  calls.push_back("draw");
  // Numbering goes on across a re-created window, since nothing but reset sets it back to 0.
  int frame = fakes::frames++;
  if (fakes::onDraw) fakes::onDraw(frame);
}
