#include "app/driver.h"

#include <cstdio>

#include "app/globals.h"
#include "app/message_handler.h"
#include "app/shell.h"
#include "platform/virtual_keys.h"

namespace {

bool openProgramWindow(WindowSystem& window) {
  return window.openWindow("Vardelix", 640, 480, 16, window.fullscreenFlag());
}

}  // namespace

bool runFrame(Program& program) {
  // The count is read again before every step.
  for (int i = 0; i < substepsPerFrame; ++i) program.step();
  program.draw();
  return true;
}

int runProgram(WindowSystem& window, Program& program, const ProgramOptions& options) {
  logStream.open("data/outer.txt");
  debugFile = std::fopen("data/debug.txt", "w");
  // Every formatted write is in the file as soon as the call returns.
  if (debugFile) std::setvbuf(debugFile, nullptr, _IONBF, 0);
  world.diagnostics = debugFile;

  // Cleared by every creation, so --windowed only changes the first window.
  window.fullscreenFlag() = options.windowed ? 0 : 1;
  if (!openProgramWindow(window)) return 0;
  program.buildStartupScene();

  // The exit status is the parameter of the last message taken: the quit
  // request's code, or whatever the last message carried when the loop ends
  // on the Escape byte.
  int exitCode = 0;
  for (;;) {
    // Every pending message is handled before the next frame runs.
    WindowMessage message;
    if (window.takeWindowMessage(message)) {
      exitCode = static_cast<int>(message.first);
      if (message.kind == MessageKind::Quit) break;
      handleWindowMessage(message, window, program);
      continue;
    }

    bool done = (windowActive && !runFrame(program)) || KeyState[kVkEscape];
    // Also while minimised, when no frame ran.
    if (!done) window.swapWindowBuffers();

    if (KeyState[kVkF12]) {
      KeyState[kVkF12] = 0;
      window.closeWindow();
      // fullscreenFlag was cleared by the first creation: an ordinary window.
      if (!openProgramWindow(window)) return 0;
    }
    if (done) break;
  }

  logStream.close();
  window.closeWindow();
  window.shutdownWindowSystem();
  return exitCode;
}
