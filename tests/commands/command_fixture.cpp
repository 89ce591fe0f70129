#include "tests/commands/command_fixture.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/globals.h"
#include "app/key_commands.h"
#include "app/shell.h"
#include "bodies/body.h"
#include "model/model.h"
#include "platform/window_message.h"

namespace fs = std::filesystem;

fs::path CommandTest::assets;

namespace {

// Bodies are never freed by the program; keeping the ones of earlier tests
// reachable stops the leak checker from calling them lost once the registry
// is reset. The list itself is never destroyed: the checker runs after the
// static destructors, and a destroyed list would reach nothing.
std::vector<BodyHooks*>& earlierBodies = *new std::vector<BodyHooks*>;

fs::path makeTempFolder(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / stem).string() + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

}  // namespace

void CommandTest::SetUpTestSuite() {
  assets = makeTempFolder("vardelix-command-assets");
  ASSERT_FALSE(assets.empty());
  std::string command = std::string("'") + VARDELIX_ASSETS_TOOL + "' '" + assets.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(fs::exists(assets / "data/model/gman.ms3d"));
}

void CommandTest::TearDownTestSuite() {
  fs::remove_all(assets);
}

void CommandTest::SetUp() {
  folder = makeTempFolder("vardelix-commands");
  ASSERT_FALSE(folder.empty());
  fs::copy(assets, folder, fs::copy_options::recursive);
  previous = fs::current_path();
  fs::current_path(folder);

  earlierBodies.insert(earlierBodies.end(), world.bodies, world.bodies + world.bodyCount);
  world.init(1000.0f, 1000.0f, 1000.0f, 10.0f, 10.0f, 10.0f);
  scene.init();
  currentModel.clear();
  std::fill(std::begin(KeyState), std::end(KeyState), 0);
  MouseButtons[0] = MouseButtons[1] = 0;
  substepsPerFrame = 1;
  placementHeight = 100.0f;
  renderMode = 0;
  int code;
  while (takeQuitRequest(code)) {
  }

  debugFile = std::fopen("data/debug.txt", "w");
  ASSERT_NE(debugFile, nullptr);
  std::setvbuf(debugFile, nullptr, _IONBF, 0);
  world.diagnostics = debugFile;
}

void CommandTest::TearDown() {
  if (debugFile) std::fclose(debugFile);
  debugFile = nullptr;
  world.diagnostics = nullptr;
  if (logStream.attached()) logStream.close();
  fs::current_path(previous);
  fs::remove_all(folder);
}

std::string CommandTest::readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void CommandTest::pressKeys(std::initializer_list<int> keys) {
  for (int key : keys) runKeyCommand(key);
}
