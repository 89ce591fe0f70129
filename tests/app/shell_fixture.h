#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/shell.h"
#include "tests/platform/scripted_platform.h"

// The program's own work as a recorder, writing into the same log as the
// scripted window, so one list shows the order of both: "startup",
// "key 115 down=0" (the key's byte as the command saw it), "step", "draw".
class RecordingProgram final : public Program {
 public:
  explicit RecordingProgram(std::vector<std::string>& log) : calls(log) {}

  void buildStartupScene() override { calls.push_back("startup"); }
  void runKeyCommand(int vk) override {
    if (onKeyCommand) onKeyCommand(vk);
    calls.push_back("key " + std::to_string(vk) + " down=" + std::to_string(KeyState[vk & 255]));
  }
  void step() override {
    calls.push_back("step");
    if (onStep) onStep();
  }
  void draw() override {
    calls.push_back("draw");
    const int frame = frames++;
    if (onDraw) onDraw(frame);
  }

  std::vector<std::string>& calls;
  // Runs inside draw, so a test can act between frames.
  std::function<void(int frame)> onDraw;
  std::function<void()> onStep;
  // Runs inside runKeyCommand, before the call is recorded.
  std::function<void(int vk)> onKeyCommand;
  int frames = 0;
};

// The shell's globals reset, the scripted window and the recording program
// sharing one log.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { resetShell(); }

  static void resetShell() {
    std::fill(std::begin(KeyState), std::end(KeyState), 0);
    MouseButtons[0] = MouseButtons[1] = 0;
    substepsPerFrame = 0;
    windowActive = 1;
    int code;
    while (takeQuitRequest(code)) {
    }
  }

  int count(const std::string& call) const {
    return static_cast<int>(std::count(calls().begin(), calls().end(), call));
  }
  const std::vector<std::string>& calls() const { return platform.calls; }

  ScriptedPlatform platform;
  ScriptedWindow& window = platform.window;
  RecordingProgram program{platform.calls};
};
