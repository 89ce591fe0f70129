#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

// Everything a pass over the world can change, as bytes to compare: the
// snapshot of the world and scene (records, lists, counts) followed by the
// pair-table rows of the particles in use.
inline std::string worldState(const World& world, const Scene& scene) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&data, &size);
  saveSnapshot(world, scene, f);
  std::fclose(f);
  std::string bytes(data, size);
  std::free(data);
  const std::int64_t bits = std::int64_t{world.particleCount} * kMaxParticles;
  bytes.append(reinterpret_cast<const char*>(world.pairTable.words),
               static_cast<std::size_t>((bits + 63) / 64) * sizeof(std::uint64_t));
  return bytes;
}
