/*
 * Maps exact positions to indices in a hash table; add grows it before probing, so a free slot
 * ends each search.
 */
#include "model/position_index.h"

// Open addressing with linear probing; the table is kept at most half full.
std::size_t PositionIndex::slotOf(const PositionKey& key) const {
  // Sizes are 1024 doubled, hence powers of two, so the mask acts as a modulo.
  const std::size_t mask = slots_.size() - 1;
  std::size_t h = PositionHash{}(key);
  std::size_t at = (h ^ (h >> 29)) & mask;
  while (slots_[at].index >= 0 && !(slots_[at].key == key)) at = (at + 1) & mask;
  return at;
}

void PositionIndex::grow() {
  std::vector<Slot> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : 2 * old.size(), Slot{});
  for (const Slot& s : old)
    if (s.index >= 0) slots_[slotOf(s.key)] = s;
}

void PositionIndex::add(const Vec3& at, int index) {
  PositionKey key;
  if (!positionKey(at, key)) return;
  // The 513th position turns 1024 slots into 2048; an empty table gets its first slots here.
  if (2 * (used_ + 1) > slots_.size()) grow();
  Slot& slot = slots_[slotOf(key)];
  if (slot.index >= 0) return;
  slot.key = key;
  slot.index = index;
  ++used_;
}

int PositionIndex::find(const Vec3& at) const {
  PositionKey key;
  if (slots_.empty() || !positionKey(at, key)) return -1;
  return slots_[slotOf(key)].index;
}
