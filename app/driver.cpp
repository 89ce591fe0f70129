#include "app/driver.h"

#include <cstdio>

#include "app/globals.h"
#include "app/message_handler.h"
#include "app/shell.h"
#include "platform/events.h"
#include "platform/input_state.h"
#include "platform/virtual_keys.h"
#include "platform/window.h"
#include "render/draw_scene.h"

namespace {

bool openProgramWindow() {
  return openWindow("Vardelix", 640, 480, 16, fullscreenFlag);
}

}  // namespace

bool runFrame() {
  // The count is read again before every step.
  for (int i = 0; i < substepsPerFrame; ++i) world.step();
  drawScene(scene, world);
  return true;
}

int runProgram() {
  logStream.open("data/outer.txt");
  debugFile = std::fopen("data/debug.txt", "w");
  // Every formatted write is in the file as soon as the call returns.
  if (debugFile) std::setvbuf(debugFile, nullptr, _IONBF, 0);
  world.diagnostics = debugFile;

  fullscreenFlag = 1;
  if (!openProgramWindow()) return 0;
  buildStartupScene(world, scene, currentModel);

  // The exit status is the parameter of the last message taken: the quit
  // request's code, or whatever the last message carried when the loop ends
  // on the Escape byte.
  int exitCode = 0;
  for (;;) {
    // Every pending message is handled before the next frame runs.
    WindowMessage message;
    if (takeWindowMessage(message)) {
      exitCode = static_cast<int>(message.first);
      if (message.kind == MessageKind::Quit) break;
      handleWindowMessage(message);
      continue;
    }

    bool done = (windowActive && !runFrame()) || KeyState[kVkEscape];
    // Also while minimised, when no frame ran.
    if (!done) swapWindowBuffers();

    if (KeyState[kVkF12]) {
      KeyState[kVkF12] = 0;
      closeWindow();
      // fullscreenFlag was cleared by the first creation: an ordinary window.
      if (!openProgramWindow()) return 0;
    }
    if (done) break;
  }

  logStream.close();
  closeWindow();
  shutdownWindowSystem();
  return exitCode;
}
