#pragma once

#include "app/options.h"
#include "platform/platform.h"

// The program's own work, as the main loop runs it between the window
// system's calls. The sandbox's is Sandbox (app/sandbox.h).
class Program {
 public:
  virtual ~Program() = default;
  virtual void buildStartupScene() = 0;
  // A key-down message's code, before the key's byte in KeyState is set.
  virtual void runKeyCommand(int virtualKey) = 0;
  // One world step.
  virtual void step() = 0;
  // One draw of the frame.
  virtual void draw() = 0;
  // The first look at every message, for what the program adds to the
  // window's handling (the overlay, grabbing, dropped files): true when it
  // took the message, which then gets no other handling.
  virtual bool interceptMessage(const WindowMessage&) { return false; }
};

// One frame: substepsPerFrame steps, then one draw. Always true.
bool runFrame(Program& program);

// Diagnostics, window, start-up scene, main loop. Returns the exit status.
// Of the options only windowed is read here: the data folder has been
// entered before, and the program was made knowing whether to start fresh.
int runProgram(WindowSystem& window, Program& program, const ProgramOptions& options = {});
