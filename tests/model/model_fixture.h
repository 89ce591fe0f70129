#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/model.h"
#include "tests/platform/scripted_platform.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/world.h"

// Runs each test in a fresh folder holding an empty data/, since the reader
// and placement write their logs relative to the working directory. The
// texture uploads are scripted: they record each call and hand out the names
// 100, 101, ... counted from the last clear of the record.
class ModelFixture : public ::testing::Test {
 public:
  using Upload = ScriptedTextures::Upload;
  std::vector<Upload>& uploads() { return textures.uploads; }
  static const char* kindOf(const Upload& u) { return ScriptedTextures::kindName(u.kind); }

 protected:
  void SetUp() override {
    textures.firstName = 100;
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vardelix-model-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data" / "model");
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

 public:
  static void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 protected:
  ScriptedTextures textures;
  std::filesystem::path dir_;

 private:
  std::filesystem::path previous_;
};

// For tests that place what they read: a world, scene and log stream of the
// test's own (the world on the heap: it is about 89 MB).
class PlacementFixture : public ModelFixture {
 protected:
  std::unique_ptr<World> ownedWorld = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  World& world = *ownedWorld;
  Scene& scene = *ownedScene;
  LogStream logStream;
};
