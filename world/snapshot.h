#pragma once

#include <cstdio>

#include "world/scene.h"
#include "world/world.h"

// World snapshot: a flat little-endian file, the World part followed by the
// Scene part, with no header. References are pool indices, -1 for none.

// Reads a whole snapshot from the open file, from its current position to its
// end (World part, then Scene part). The file is read and checked completely
// before anything is applied: counts within the pools and lists, every
// reference -1 or inside its pool, every record complete, nothing after the
// last triangle, and the links that breaking follows consistent. A file that
// fails any check changes nothing in the world or the scene, writes one line
// naming the reason to the world's diagnostics (when set) and returns false.
bool loadSnapshot(World& world, Scene& scene, std::FILE* file);

// Writes the layout loadSnapshot reads to the open file and flushes it.
// Returns false on a write error or when a count is outside its pool or list
// (the output is then incomplete).
bool saveSnapshot(const World& world, const Scene& scene, std::FILE* file);

// Writes to a temporary file in the same folder as path, syncs it and renames
// it over path, so a failed or interrupted save leaves the old file intact.
// Returns false, with the temporary file removed, on any failure.
bool saveSnapshotFile(const World& world, const Scene& scene, const char* path);
