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
#include "model/texture_loaders.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/world.h"

// Runs each test in a fresh folder holding an empty data/, since the reader
// and placement write their logs relative to the working directory. The
// texture uploads are replaced by fakes that record each call.
class ModelFixture : public ::testing::Test {
 public:
  struct Upload {
    std::string kind;
    std::string path;
    int index;
  };
  static std::vector<Upload>& uploads() {
    static std::vector<Upload> calls;
    return calls;
  }

 protected:
  void SetUp() override {
    saved_ = textureLoaders();
    previous_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vardelix-model-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data" / "model");
    std::filesystem::current_path(dir_);
    uploads().clear();
    textureLoaders().jpeg = [](std::uint32_t* names, const char* path, int index) {
      record("jpeg", names, path, index);
    };
    textureLoaders().tga = [](std::uint32_t* names, const char* path, int index) {
      record("tga", names, path, index);
    };
    textureLoaders().bmp = [](std::uint32_t* names, const char* path, int index) {
      record("bmp", names, path, index);
    };
  }
  void TearDown() override {
    textureLoaders() = saved_;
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
  std::filesystem::path dir_;

 private:
  // Hands out names 100, 101, ... so each upload is told apart.
  static void record(const char* kind, std::uint32_t* names, const char* path, int index) {
    names[index] = 100 + static_cast<std::uint32_t>(uploads().size());
    uploads().push_back(Upload{kind, path, index});
  }

  TextureLoaders saved_;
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
