#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/shell.h"
#include "tests/platform/scripted_platform.h"

// Every test runs in its own copy of the generated data folder, with a fresh
// world, scene and model, texture uploads that only hand out names, a view
// with the cursor resting at its centre, and debugFile open on
// "data/debug.txt".
class CommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  static std::string readFile(const std::filesystem::path& path);
  // A key command on the program's own world, scene and model, as the message
  // handler runs it, with the scripted uploads.
  void runKeyCommand(int virtualKey) {
    ::runKeyCommand(world, scene, currentModel, textures, virtualKey);
  }
  // Runs each key's command in turn.
  void pressKeys(std::initializer_list<int> keys);

  ScriptedCursor cursor;
  ScriptedTextures textures;
  std::filesystem::path previous, folder;

 private:
  static std::filesystem::path assets;
};
