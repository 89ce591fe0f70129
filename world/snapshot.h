#pragma once

#include <cstdio>
#include <string>

#include "world/scene.h"
#include "world/world.h"

// World snapshot: a flat little-endian file, the World part followed by the
// Scene part, with no header. References are pool indices, -1 for none.
// docs/snapshot-format.md describes it byte by byte.

// Reads a whole snapshot from the open file, from its current position (World
// part, then Scene part); bytes after the last triangle are not read. The
// file is read and checked completely before anything is applied: counts
// within the pools and lists, every reference -1 or inside its pool, every
// record complete, and the links that breaking follows consistent. A file
// that fails any check changes nothing in the world or the scene, writes one
// line naming the reason to the world's diagnostics (when set) and returns false. A
// particle's springCount is not taken from the file but is the sum of its
// two list counts, as it always is.
bool loadSnapshot(World& world, Scene& scene, std::FILE* file);

// Writes the layout loadSnapshot reads to the open file and flushes it.
// Returns false on a write error, or, writing nothing, when a count is outside
// its pool or list or a reference outside its pool.
bool saveSnapshot(const World& world, const Scene& scene, std::FILE* file);

// Saves to path by way of one temporary file beside the real target (its
// name with ".tmp" added), synced and renamed over the target, so a failed or
// killed save leaves the old file whole, and the next save reuses, and so
// replaces, what a killed one left. A path that is a symbolic link saves to
// the file the link leads to; the link stays. A target that exists and is
// not a regular file (a folder, a device) is refused, as is a save while
// another one to the same target is running. Returns false on any failure,
// with the temporary file removed and, when failure is given, the reason in
// it.
bool saveSnapshotFile(const World& world, const Scene& scene, const char* path,
                      std::string* failure = nullptr);
