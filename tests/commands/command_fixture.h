#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/shell.h"
#include "platform/input_state.h"

// A key command on the program's own world, scene and model, as the message
// handler runs it.
inline void runKeyCommand(int virtualKey) {
  runKeyCommand(world, scene, currentModel, virtualKey);
}

// A view with a fixed 640 x 480 viewport and the cursor resting at its centre.
class RecordingViewSeam : public ViewSeam {
 public:
  Viewport viewport() override { return {0, 0, 640, 480}; }
  void cursorPosition(int& x, int& y) override {
    x = 320;
    y = 240;
  }
  void warpCursor(int, int) override {}
};

// Every test runs in its own copy of the generated data folder, with a fresh
// world, scene and model, texture uploads that only hand out names, and
// debugFile open on "data/debug.txt".
class CommandTest : public ::testing::Test {
 public:
  // Texture paths handed to the uploads, in order, and the names given out.
  static std::vector<std::string> uploads;
  static std::vector<std::uint32_t> uploadNames;

 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static std::string readFile(const std::filesystem::path& path);
  void pressKeys(std::initializer_list<int> keys);

  RecordingViewSeam view;
  std::filesystem::path previous, folder;

 private:
  static std::filesystem::path assets;
};
