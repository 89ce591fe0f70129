/*
 * Keeps the overlay's memory in a small text file, one fact to a line, and finds the model files a
 * folder offers. Reading and writing share the two line constants, so what one writes the other
 * recognises. The recent list is kept newest first in memory and in the file alike.
 */
#include "app/model_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "model/mesh_import.h"

namespace {

constexpr const char* kHintLine = "hint shown";
constexpr const char* kRecentPrefix = "recent ";

}  // namespace

OverlayMemory readOverlayMemory(const char* path) {
  OverlayMemory memory;
  std::ifstream in(path);
  const std::string prefix = kRecentPrefix;
  for (std::string line; std::getline(in, line);) {
    if (line == kHintLine) memory.hintShown = true;
    // A prefix with nothing after it is skipped. Past eight names the rest are dropped, and those
    // are the oldest.
    if (line.rfind(prefix, 0) == 0 && line.size() > prefix.size() &&
        static_cast<int>(memory.recent.size()) < OverlayMemory::kRecentFiles)
      memory.recent.push_back(line.substr(prefix.size()));
  }
  return memory;
}

bool writeOverlayMemory(const char* path, const OverlayMemory& memory) {
  std::ofstream out(path, std::ios::trunc);
  out << "# what the overlay of vardelix remembers between runs\n";
  if (memory.hintShown) out << kHintLine << "\n";
  for (const std::string& file : memory.recent)
    // A name with a line break in it would read back as two lines.
    if (file.find('\n') == std::string::npos) out << kRecentPrefix << file << "\n";
  // Closing flushes the buffer, so a write that fails only then still shows in the result.
  out.close();
  return static_cast<bool>(out);
}

void rememberRecent(OverlayMemory& memory, const std::string& path) {
  auto& recent = memory.recent;
  // Erased first, so a known path moves instead of doubling: a, b, c with c remembered becomes c,
  // a, b.
  recent.erase(std::remove(recent.begin(), recent.end(), path), recent.end());
  recent.insert(recent.begin(), path);
  if (static_cast<int>(recent.size()) > OverlayMemory::kRecentFiles)
    recent.resize(OverlayMemory::kRecentFiles);
}

std::vector<std::string> listModelFiles(const char* folder) {
  std::vector<std::string> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string name = it->path().filename().string();
    if (isModelFileName(name.c_str())) files.push_back(std::string(folder) + "/" + name);
  }
  std::sort(files.begin(), files.end());
  return files;
}
