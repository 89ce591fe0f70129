#include "model/neighbour_candidates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Where the nearest search of the selection sort starts; every distance is
// below it.
constexpr float kNoCandidateYet = 999999999999.0f;
// Lists up to this long are sorted step by step: cheaper than working out
// where the ties go.
constexpr int kStepwiseSortLimit = 32;

}  // namespace

std::uint64_t CandidateList::keyOf(int slot) const {
  // Distances are positive, so their bits order as the values do.
  std::uint32_t bits;
  std::memcpy(&bits, &entries_[slot].distance, sizeof bits);
  return (std::uint64_t{bits} << 32) | (0xffffffffu - static_cast<std::uint32_t>(slot));
}

// Of the children first .. first + 3 (padding included), the one with the
// largest key; chosen without branches.
int CandidateList::largestChild(int first) const {
  const std::uint64_t* c = heap_ + first;
  const int a = first + (c[1] > c[0]);
  const std::uint64_t ka = c[1] > c[0] ? c[1] : c[0];
  const int b = first + 2 + (c[3] > c[2]);
  const std::uint64_t kb = c[3] > c[2] ? c[3] : c[2];
  return kb > ka ? b : a;
}

void CandidateList::buildHeap() {
  for (int i = 0; i < size_; ++i) heap_[i] = keyOf(i);
  for (int i = size_; i < size_ + kWays - 1; ++i) heap_[i] = 0;
  for (int i = (size_ - 2) / kWays; i >= 0; --i) {
    const std::uint64_t key = heap_[i];
    int at = i;
    for (int first = kWays * at + 1; first < size_; first = kWays * at + 1) {
      const int child = largestChild(first);
      if (heap_[child] < key) break;
      heap_[at] = heap_[child];
      at = child;
    }
    heap_[at] = key;
  }
  heapValid_ = true;
  threshold_ = squared_[topSlot()];
}

// The new key is nearer than most: the hole at the top goes down along the
// largest children to a leaf, and the key climbs back from there.
void CandidateList::replaceTop(std::uint64_t key) {
  int at = 0;
  for (int first = 1; first < size_; first = kWays * at + 1) {
    const int child = largestChild(first);
    heap_[at] = heap_[child];
    at = child;
  }
  while (at > 0) {
    const int parent = (at - 1) / kWays;
    if (heap_[parent] > key) break;
    heap_[at] = heap_[parent];
    at = parent;
  }
  heap_[at] = key;
}

void CandidateList::admit(int index, float squaredDistance) {
  if (size_ < kCapacity) {
    squared_[size_] = squaredDistance;
    entries_[size_++] = Candidate{index, std::sqrt(squaredDistance)};
    heapValid_ = false;
    return;
  }
  if (!heapValid_) buildHeap();
  // The root never falls as its square grows: no nearer distance behind a
  // square at least as large as the farthest entry's.
  if (!(squaredDistance < threshold_)) return;
  const int farthest = topSlot();
  const float distance = std::sqrt(squaredDistance);
  if (!(distance < entries_[farthest].distance)) return;
  entries_[farthest] = Candidate{index, distance};
  squared_[farthest] = squaredDistance;
  replaceTop(keyOf(farthest));
  threshold_ = squared_[topSlot()];
}

void CandidateList::selectionStep(int at) {
  float smallest = kNoCandidateYet;
  int found = at;
  for (int m = at; m < size_; ++m)
    if (entries_[m].distance < smallest) {
      smallest = entries_[m].distance;
      found = m;
    }
  std::swap(entries_[at], entries_[found]);
}

void CandidateList::selectionSortFrom(int from) {
  for (int i = from; i < size_; ++i) selectionStep(i);
}

// The selection sort of entries from .. size_-1 worked out a group of equal
// distances at a time. The sort takes a group's entries in the order of the
// places they hold when it reaches the group, each swapped with the entry at
// the next position, which goes to the place the taken entry left. Entries
// of the group not yet taken never move before their turn, so the places can
// be read once per group.
void CandidateList::orderByGroups(int from) {
  const int n = size_ - from;
  static int byDistance[kCapacity];  // entry ids (their first slot - from)
  static int placeOf[kCapacity];     // entry id -> current slot - from
  static int entryAt[kCapacity];     // slot - from -> entry id
  static int places[kCapacity];
  static Candidate original[kCapacity];
  for (int e = 0; e < n; ++e) {
    byDistance[e] = e;
    placeOf[e] = e;
    entryAt[e] = e;
    original[e] = entries_[from + e];
  }
  std::sort(byDistance, byDistance + n,
            [](int a, int b) { return original[a].distance < original[b].distance; });
  int next = 0;
  for (int g = 0; g < n;) {
    int end = g + 1;
    while (end < n && original[byDistance[end]].distance == original[byDistance[g]].distance) ++end;
    const int count = end - g;
    for (int j = 0; j < count; ++j) places[j] = placeOf[byDistance[g + j]];
    std::sort(places, places + count);
    for (int j = 0; j < count; ++j) {
      const int taken = entryAt[places[j]];
      const int displaced = entryAt[next];
      entryAt[next] = taken;
      placeOf[taken] = next;
      entryAt[places[j]] = displaced;
      placeOf[displaced] = places[j];
      ++next;
    }
    g = end;
  }
  for (int s = 0; s < n; ++s) entries_[from + s] = original[entryAt[s]];
}

void CandidateList::order(int nearest) {
  if (size_ <= kStepwiseSortLimit) {
    selectionSortFrom(0);
    return;
  }
  for (int i = 0; i < nearest; ++i) selectionStep(i);
  // With one farthest and one second farthest entry the ties cannot reach
  // the last two places: the farthest ends last, the next one before it.
  int far = nearest, second = -1;
  int farCount = 1, secondCount = 0;
  for (int m = nearest + 1; m < size_; ++m) {
    const float d = entries_[m].distance;
    if (d > entries_[far].distance) {
      second = far;
      secondCount = farCount;
      far = m;
      farCount = 1;
    } else if (d == entries_[far].distance) {
      ++farCount;
    } else if (second < 0 || d > entries_[second].distance) {
      second = m;
      secondCount = 1;
    } else if (d == entries_[second].distance) {
      ++secondCount;
    }
  }
  if (farCount != 1 || secondCount != 1) {
    orderByGroups(nearest);
    return;
  }
  std::swap(entries_[size_ - 1], entries_[far]);
  if (second == size_ - 1) second = far;
  std::swap(entries_[size_ - 2], entries_[second]);
}
