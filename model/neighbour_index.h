#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "world/world.h"

// The positions of a world's particles at one moment, filed in columns along
// z with a square cross-section of 8 units and sorted by z inside each, to
// find every particle nearer than 10 to one of them without scanning the
// pool. The world's own grid cannot serve: a particle's cell is only as
// fresh as its last refile, and fixed particles are never refiled.
class NeighbourIndex {
 public:
  // Files particles 0 .. particleCount-1 by their current positions.
  void build(const World& world);

  // Calls found(q, d2) for every particle q whose squared distance from
  // particle p, d2 = dz² + dy² + dx² (p minus q, single precision), lies
  // strictly between 0 and 100, in pool order. Where bound() (never above
  // 100, never growing) says found() takes nothing at or above some d2, such
  // calls may be left out.
  template <typename Bound, typename Found>
  void forEachNear(int p, Bound bound, Found found);

 private:
  // A power of two, so filing scales exactly: two positions less than 10
  // apart on an axis are at most two columns apart on it.
  static constexpr float kInverseColumn = 0.125f;
  static constexpr double kColumn = 8.0;
  static constexpr int kReach = 2;
  static constexpr int kAround = (2 * kReach + 1) * (2 * kReach + 1);
  // Coordinates at or past this, and non-finite ones, are not filed: the
  // column numbers fit 21 bits. Finite ones are checked against everyone.
  static constexpr float kFiledLimit = 8388608.0f;
  static constexpr int kColumnBias = 1 << 20;

  static std::uint64_t columnKey(int cx, int cy);
  bool near(int p, int q, float& d2) const {
    const float dx = x_[p] - x_[q];
    const float dy = y_[p] - y_[q];
    const float dz = z_[p] - z_[q];
    d2 = dz * dz + dy * dy + dx * dx;
    return d2 > 0.0f && d2 < 100.0f;
  }
  void gatherColumns(int p);

  struct Range {
    int begin, end;
  };
  int count_ = 0;
  // Pool order.
  std::vector<float> x_, y_, z_;
  std::vector<int> columnOf_;  // -1: not filed (see kFiledLimit)
  std::vector<std::uint8_t> finite_;
  // Filed particles sorted by column, then z.
  std::vector<std::uint64_t> keys_;
  std::vector<int> sorted_;
  std::vector<float> sx_, sy_, sz_;
  // Per column: its numbers and the kAround columns around it, as runs of
  // sorted entries (empty where no particle is).
  std::vector<int> columnX_, columnY_;
  std::vector<Range> around_;
  std::vector<int> outliers_;  // finite but not filed
  // Gathered candidates of one particle, put back in pool order.
  std::vector<std::uint64_t> seen_;
  std::vector<float> seenD2_;
};

template <typename Bound, typename Found>
void NeighbourIndex::forEachNear(int p, Bound bound, Found found) {
  if (p < 0 || p >= count_ || !finite_[p]) return;
  int total = 0;
  if (columnOf_[p] >= 0) {
    const Range* runs = &around_[kAround * static_cast<std::size_t>(columnOf_[p])];
    for (int r = 0; r < kAround; ++r) total += runs[r].end - runs[r].begin;
  }
  // A crowd around p (or p outside the columns) is cheaper to take in pool
  // order straight away than to gather and put back in order.
  if (columnOf_[p] < 0 || total > count_ / 4) {
    // Squares a block at a time, then the ones below the bound one by one.
    constexpr int kBlock = 64;
    const float px = x_[p], py = y_[p], pz = z_[p];
    const float* xs = x_.data();
    const float* ys = y_.data();
    const float* zs = z_.data();
    for (int base = 0; base < count_; base += kBlock) {
      const int n = std::min(kBlock, count_ - base);
      float d2[kBlock];
      for (int i = 0; i < n; ++i) {
        const float dx = px - xs[base + i];
        const float dy = py - ys[base + i];
        const float dz = pz - zs[base + i];
        d2[i] = dz * dz + dy * dy + dx * dx;
      }
      const float limit = std::min(bound(), 100.0f);
      std::uint64_t hits = 0;
      for (int i = 0; i < n; ++i) hits |= std::uint64_t{d2[i] > 0.0f && d2[i] < limit} << i;
      while (hits != 0) {
        const int i = __builtin_ctzll(hits);
        hits &= hits - 1;
        found(base + i, d2[i]);
      }
    }
    return;
  }
  gatherColumns(p);
  for (std::size_t w = 0; w < seen_.size(); ++w) {
    std::uint64_t bits = seen_[w];
    if (bits == 0) continue;
    seen_[w] = 0;
    while (bits != 0) {
      const int q = static_cast<int>(64 * w) + __builtin_ctzll(bits);
      bits &= bits - 1;
      found(q, seenD2_[q]);
    }
  }
}
