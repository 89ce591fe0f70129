/*
 * Finds the particles near a given one by sorting a copy of all positions into columns and testing
 * just the columns around it. build takes the copy and works out, for each occupied column, where
 * its 25 surrounding columns lie in the sorted arrays. gatherColumns then marks hits in a bitmap,
 * which forEachNear empties in pool order. Queries read the copy, so build has to run again before
 * they can see moved particles.
 */
#include "model/neighbour_index.h"

#include <algorithm>
#include <cmath>

namespace {

// Linking looks at particles nearer than 10: squared, 100.
constexpr float kRadius = 10.0f;
// Must agree with the 100 written out in near and forEachNear.
constexpr float kRadiusSquared = 100.0f;

// Rounds down instead of toward zero: -0.5 belongs to column -1, while a bare cast would put it in
// column 0 and make that one twice as wide.
int columnOfCoordinate(float c, float inverseColumn) {
  return static_cast<int>(std::floor(c * inverseColumn));
}

}  // namespace

std::uint64_t NeighbourIndex::columnKey(int cx, int cy) {
  // The bias makes both numbers non-negative, so keys sort by cx, then cy, and a negative cy
  // cannot spill into the upper half. Column (-1, 2) becomes 1048575 above 1048578.
  return (std::uint64_t(cx + kColumnBias) << 32) | std::uint64_t(cy + kColumnBias);
}

void NeighbourIndex::build(const World& world) {
  count_ = std::clamp(world.particleCount, 0, kMaxParticles);
  const std::size_t n = static_cast<std::size_t>(count_);
  x_.resize(n);
  y_.resize(n);
  z_.resize(n);
  columnOf_.assign(n, -1);
  finite_.assign(n, 0);
  // One bit per particle, rounded up to whole words: 65 particles take 2. Between queries all bits
  // are zero, so seenD2_ needs no clearing; it is read only where a bit is set.
  seen_.assign((n + 63) / 64, 0);
  seenD2_.resize(n);
  outliers_.clear();
  sorted_.clear();
  std::vector<std::uint64_t> keyOf(n, 0);
  for (int i = 0; i < count_; ++i) {
    const Vec3& v = world.particles[i].position;
    x_[i] = v.x;
    y_[i] = v.y;
    z_[i] = v.z;
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) continue;
    finite_[i] = 1;
    if (std::fabs(v.x) >= kFiledLimit || std::fabs(v.y) >= kFiledLimit ||
        std::fabs(v.z) >= kFiledLimit) {
      outliers_.push_back(i);
      continue;
    }
    keyOf[i] =
        columnKey(columnOfCoordinate(v.x, kInverseColumn), columnOfCoordinate(v.y, kInverseColumn));
    sorted_.push_back(i);
  }
  // Order by z inside a column is what the binary search in gatherColumns needs. The index as last
  // key makes the order unique when positions coincide.
  std::sort(sorted_.begin(), sorted_.end(), [&](int a, int b) {
    if (keyOf[a] != keyOf[b]) return keyOf[a] < keyOf[b];
    if (z_[a] != z_[b]) return z_[a] < z_[b];
    return a < b;
  });
  const std::size_t filed = sorted_.size();
  keys_.resize(filed);
  sx_.resize(filed);
  sy_.resize(filed);
  sz_.resize(filed);
  for (std::size_t s = 0; s < filed; ++s) {
    const int i = sorted_[s];
    keys_[s] = keyOf[i];
    sx_[s] = x_[i];
    sy_[s] = y_[i];
    sz_[s] = z_[i];
  }

  // The columns in key order, each with the runs around it. For one offset
  // the runs only move forward from column to column, so each is found by
  // walking on from where the previous column's stopped.
  columnX_.clear();
  columnY_.clear();
  around_.clear();
  const int limit = kColumnBias - 1;
  std::size_t lower[kAround] = {};
  std::size_t upper[kAround] = {};
  for (std::size_t s = 0; s < filed;) {
    const std::uint64_t key = keys_[s];
    const int column = static_cast<int>(columnX_.size());
    std::size_t end = s;
    while (end < filed && keys_[end] == key) columnOf_[sorted_[end++]] = column;
    const int cx = static_cast<int>(key >> 32) - kColumnBias;
    const int cy = static_cast<int>(key & 0xffffffffu) - kColumnBias;
    columnX_.push_back(cx);
    columnY_.push_back(cy);
    int r = 0;
    for (int dx = -kReach; dx <= kReach; ++dx)
      for (int dy = -kReach; dy <= kReach; ++dy, ++r) {
        const int ax = cx + dx, ay = cy + dy;
        if (ax < -kColumnBias || ax > limit || ay < -kColumnBias || ay > limit) {
          // An empty run still takes its slot, so each column owns exactly kAround entries and can
          // be found by multiplication.
          around_.push_back(Range{0, 0});
          continue;
        }
        const std::uint64_t target = columnKey(ax, ay);
        while (lower[r] < filed && keys_[lower[r]] < target) ++lower[r];
        // lower may have moved past the old upper. With keys 5, 5, 9 a target of 5 gives the run 0
        // to 2, and a target of 7 the empty run 2 to 2.
        if (upper[r] < lower[r]) upper[r] = lower[r];
        while (upper[r] < filed && keys_[upper[r]] <= target) ++upper[r];
        around_.push_back(Range{static_cast<int>(lower[r]), static_cast<int>(upper[r])});
      }
    s = end;
  }
}

// Columns entirely 10 or more away on x or y are skipped, and inside a
// column only the stretch within 10 on z is tested. Bounds are compared in
// double, where they are exact.
void NeighbourIndex::gatherColumns(int p) {
  // p must be filed, since its column picks the runs; forEachNear handles the others itself.
  const float px = x_[p], py = y_[p], pz = z_[p];
  const int column = columnOf_[p];
  const Range* runs = &around_[kAround * static_cast<std::size_t>(column)];
  const double zFrom = double{pz} - kRadius;
  const double zTo = double{pz} + kRadius;
  int r = 0;
  for (int dx = -kReach; dx <= kReach; ++dx) {
    const int ax = columnX_[column] + dx;
    // Measures to the column's nearer side. With px = 5 in column 0, column 2 starts at 16, which
    // is 11 away, so it is skipped; with px = 7 it is 9 away and stays.
    const bool xOut =
        (dx > 0 && kColumn * ax - px >= kRadius) || (dx < 0 && px - kColumn * (ax + 1) >= kRadius);
    for (int dy = -kReach; dy <= kReach; ++dy, ++r) {
      const Range& run = runs[r];
      // Skipping here rather than leaving the loop keeps r in step with the order in which build
      // stored the runs.
      if (xOut || run.begin == run.end) continue;
      const int ay = columnY_[column] + dy;
      if ((dy > 0 && kColumn * ay - py >= kRadius) ||
          (dy < 0 && py - kColumn * (ay + 1) >= kRadius))
        continue;
      const float* z = sz_.data();
      int s = static_cast<int>(
          std::upper_bound(z + run.begin, z + run.end, zFrom,
                           [](double bound, float v) { return bound < double{v}; }) -
          z);
      for (; s < run.end && double{z[s]} < zTo; ++s) {
        const float dxq = px - sx_[s];
        const float dyq = py - sy_[s];
        const float dzq = pz - z[s];
        // Summed in the same order as in near and forEachNear, so rounding gives the same value on
        // each path. Requiring more than 0 drops p itself and particles at its exact position.
        const float d2 = dzq * dzq + dyq * dyq + dxq * dxq;
        if (!(d2 > 0.0f && d2 < kRadiusSquared)) continue;
        const int q = sorted_[s];
        seen_[q >> 6] |= std::uint64_t{1} << (q & 63);
        seenD2_[q] = d2;
      }
    }
  }
  // Particles beyond the filing limit are in no column, yet one may be close to p: 8388600 and
  // 8388608 are only 8 apart.
  for (int q : outliers_) {
    float d2;
    if (!near(p, q, d2)) continue;
    seen_[q >> 6] |= std::uint64_t{1} << (q & 63);
    seenD2_[q] = d2;
  }
}
