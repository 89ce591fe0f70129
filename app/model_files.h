#pragma once

#include <string>
#include <vector>

// Where the overlay keeps what it remembers between runs.
inline constexpr const char* kOverlayMemoryPath = "data/overlay.txt";
// The folder whose models the panel lists.
inline constexpr const char* kModelFolder = "data/model";

// What the overlay remembers: whether the first-start hint was shown, and the
// mesh files loaded last, most recent first.
struct OverlayMemory {
  static constexpr int kRecentFiles = 8;
  bool hintShown = false;
  std::vector<std::string> recent;
};

// A missing or unreadable file is an empty memory; lines it does not know
// are skipped.
OverlayMemory readOverlayMemory(const char* path);
// False when the file cannot be written.
bool writeOverlayMemory(const char* path, const OverlayMemory& memory);
// Puts path first, once, keeping at most kRecentFiles.
void rememberRecent(OverlayMemory& memory, const std::string& path);

// The model files in folder (by name: ms3d and what the mesh import reads),
// sorted, as folder/name. Empty when the folder cannot be read.
std::vector<std::string> listModelFiles(const char* folder);
