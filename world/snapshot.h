#pragma once

#include <cstdio>

#include "world/scene.h"
#include "world/world.h"

// World snapshot: a flat little-endian file, the World part followed by the
// Scene part, with no header.

// Reads a whole snapshot from the open file (World part, then Scene part).
// The file is read and checked completely before anything is applied: a file
// that fails any check changes nothing in the world or the scene, writes one
// line naming the reason to debugFile (when open) and returns false.
bool loadSnapshot(World& world, Scene& scene, std::FILE* file);

// Writes the layout loadSnapshot reads to the open file. Returns false on a
// write error.
bool saveSnapshot(const World& world, const Scene& scene, std::FILE* file);

// Writes to a temporary file in the same folder as path, syncs it and renames
// it over path, so a failed or interrupted save leaves the old file intact.
bool saveSnapshotFile(const World& world, const Scene& scene, const char* path);
