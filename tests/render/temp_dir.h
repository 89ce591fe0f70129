#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A fresh folder under the system temp directory, removed again at the end of
// the test. A death test's child process ends in exit() without unwinding, so
// the folders still alive then are removed by the exit's static destructors.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vardelix-render-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    live().folders.push_back(path_);
  }
  ~TempDir() {
    remove(path_);
    std::erase(live().folders, path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string file(const std::string& name) const { return path_ + "/" + name; }

  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const std::string p = file(name);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  struct Live {
    std::vector<std::string> folders;
    ~Live() {
      for (const std::string& f : folders) remove(f);
    }
  };
  static Live& live() {
    static Live folders;
    return folders;
  }
  static void remove(const std::string& folder) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  std::string path_;
};
