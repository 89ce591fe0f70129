#pragma once

#include <cstdint>

// The candidate list neighbour linking keeps for one particle, and the order
// its selection sort gives it.

// One neighbour: its pool index and its distance (always in (0, 10)).
struct Candidate {
  int index;
  float distance;
};

class CandidateList {
 public:
  static constexpr int kCapacity = 500;

  void clear() { size_ = 0; }

  // Candidates arrive in pool order, with their squared distance; the entry
  // holds its root. Past kCapacity the new one replaces the farthest entry
  // (the one in the lowest slot among equals) when it is nearer; the
  // replaced slot keeps its place in the list.
  void offer(int index, float squaredDistance) {
    // Most offers to a full list are too far; they stop here.
    if (size_ == kCapacity && heapValid_ && !(squaredDistance < threshold_)) return;
    admit(index, squaredDistance);
  }

  // Offers of a squared distance at or above this are refused; it only
  // falls as offers come in.
  float bound() const { return size_ == kCapacity && heapValid_ ? threshold_ : kUnbounded; }

  // Arranges the list as a selection sort by increasing distance does (each
  // position takes the first smallest entry of the rest, swapped in): exact
  // for positions 0 .. nearest - 1 and for the last two; the others hold the
  // rest of the entries.
  void order(int nearest);

  int size() const { return size_; }
  const Candidate& operator[](int at) const { return entries_[at]; }

 private:
  static constexpr float kUnbounded = 3.0e38f;
  // Four-way max-heap of a full list's slots by distance, the lower slot
  // first among equals: its top is the slot a full list replaces. A key is
  // the distance's bits above the slot's complement, so keys compare as the
  // slots should; key 0, below every real one, pads the last children.
  static constexpr int kWays = 4;
  void admit(int index, float squaredDistance);
  std::uint64_t keyOf(int slot) const;
  int topSlot() const {
    return static_cast<int>(0xffffffffu - static_cast<std::uint32_t>(heap_[0]));
  }
  int largestChild(int first) const;
  void buildHeap();
  void replaceTop(std::uint64_t key);

  void selectionStep(int at);
  void selectionSortFrom(int from);
  void orderByGroups(int from);

  Candidate entries_[kCapacity];
  float squared_[kCapacity];
  int size_ = 0;
  std::uint64_t heap_[kCapacity + kWays - 1];
  bool heapValid_ = false;
  float threshold_ = 0.0f;  // squared distance of the heap's top
};
