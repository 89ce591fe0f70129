/*
 * Copies particle flags into bit words and files the spawn positions of spawnCheck particles in an
 * open hash of grid cells, where each used slot heads a chain of particle indexes.
 * markSpawnedClose walks the chains around a point and tests every candidate by distance. The
 * constructor copies the particles in use and attaches the cache; later copyUpTo calls only add,
 * and no entry is refreshed or removed.
 */
#include "world/pair_flag_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "world/world.h"

namespace {

// Two spawnCheck particles made less than 10 apart never collide.
constexpr float kSpawnDistanceSquared = 100.0f;

int cellOfCoordinate(float c, float inverseCell) {
  // Floor, not a plain cast, keeps cells equally wide across zero: -8 gives -0.5 and cell -1,
  // where a cast would give 0.
  return static_cast<int>(std::floor(c * inverseCell));
}

bool filable(const Vec3& v, float limit) {
  return std::fabs(v.x) < limit && std::fabs(v.y) < limit && std::fabs(v.z) < limit;
}

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The pair rule's test, operand for operand.
bool spawnedClose(const Vec3& p, const Vec3& q) {
  const float dx = p.x - q.x;
  const float dy = p.y - q.y;
  const float dz = p.z - q.z;
  // Exactly 10 apart is not close: offsets 6, 8, 0 give 100, which is not below the limit.
  return dx * dx + dy * dy + dz * dz < kSpawnDistanceSquared;
}

}  // namespace

PairFlagCache::PairFlagCache(World& world) : world_(world) {
  // A negative head marks an empty slot, so this must precede copyUpTo, which files into the
  // slots. The keys need no start value: they are read only where the head is set.
  std::fill(std::begin(slotHead_), std::end(slotHead_), -1);
  copyUpTo(world.particleCount);
  world_.pairFlags = this;
}

PairFlagCache::~PairFlagCache() {
  if (world_.pairFlags == this) world_.pairFlags = nullptr;
}

std::uint64_t PairFlagCache::cellKey(int cx, int cy, int cz) {
  // Each biased cell number fits 21 bits, from 0 to 2097151, so the three fields do not overlap.
  return (std::uint64_t(cx + kCellBias) << 42) | (std::uint64_t(cy + kCellBias) << 21) |
         std::uint64_t(cz + kCellBias);
}

// The slot holding key, or the empty slot where it would go.
int PairFlagCache::findSlot(std::uint64_t key) const {
  std::uint64_t h = key * 0x9E3779B97F4A7C15ull;
  // The top 14 bits of the product pick one of the 16384 slots. Probing ends because at most 5000
  // slots are ever used and none is emptied again.
  int slot = static_cast<int>(h >> 50) & (kSlots - 1);
  while (slotHead_[slot] >= 0 && slotKey_[slot] != key) slot = (slot + 1) & (kSlots - 1);
  return slot;
}

void PairFlagCache::file(int index) {
  const Vec3& v = spawnAt_[index];
  if (!finite(v)) return;
  if (!filable(v, kFiledLimit)) {
    outliers_[outlierCount_++] = index;
    return;
  }
  const std::uint64_t key =
      cellKey(cellOfCoordinate(v.x, kInverseCell), cellOfCoordinate(v.y, kInverseCell),
              cellOfCoordinate(v.z, kInverseCell));
  const int slot = findSlot(key);
  slotKey_[slot] = key;
  nextInCell_[index] = slotHead_[slot];
  slotHead_[slot] = index;
}

void PairFlagCache::copyUpTo(int upTo) {
  upTo = std::clamp(upTo, 0, kMaxParticles);
  for (int i = copied_; i < upTo; ++i) {
    const Particle& p = world_.particles[i];
    const std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (isMarked(p)) marked[i >> 6] |= bit;
    if (p.fixed) fixed[i >> 6] |= bit;
    if (p.spawnCheck) {
      spawnCheck[i >> 6] |= bit;
      spawnAt_[i] = p.spawnPosition;
      file(i);
    }
  }
  copied_ = std::max(copied_, upTo);
}

void PairFlagCache::markSpawnedClose(const Vec3& at, std::uint64_t* close) const {
  auto mark = [&](int q) {
    if (spawnedClose(at, spawnAt_[q])) close[q >> 6] |= std::uint64_t{1} << (q & 63);
  };
  for (int k = 0; k < outlierCount_; ++k) mark(outliers_[k]);
  if (!finite(at)) return;
  if (!filable(at, kFiledLimit)) {
    // Near the limit a filed position can still be close.
    for (int slot = 0; slot < kSlots; ++slot)
      for (int q = slotHead_[slot]; q >= 0; q = nextInCell_[q]) mark(q);
    return;
  }
  const int cx = cellOfCoordinate(at.x, kInverseCell);
  const int cy = cellOfCoordinate(at.y, kInverseCell);
  const int cz = cellOfCoordinate(at.z, kInverseCell);
  const int limit = kCellBias - 1;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        const int x = cx + dx, y = cy + dy, z = cz + dz;
        // No position is filed in a cell outside this range, and its number would spill out of its
        // field in the key.
        if (x < -kCellBias || x > limit || y < -kCellBias || y > limit || z < -kCellBias ||
            z > limit)
          continue;
        const int slot = findSlot(cellKey(x, y, z));
        for (int q = slotHead_[slot]; q >= 0; q = nextInCell_[q]) mark(q);
      }
}
