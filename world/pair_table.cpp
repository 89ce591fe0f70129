#include "world/pair_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "world/pair_flag_cache.h"
#include "world/spring_lookup.h"
#include "world/world.h"

bool PairTable::get(std::int64_t position) const {
  if (position < 0 || position >= kBits) return false;
  return (words[position >> 6] >> (position & 63)) & 1u;
}

void PairTable::set(std::int64_t position, bool value) {
  if (position < 0 || position >= kBits) return;
  ++changes;
  std::uint64_t mask = std::uint64_t{1} << (position & 63);
  if (value)
    words[position >> 6] |= mask;
  else
    words[position >> 6] &= ~mask;
}

void PairTable::clearAll() {
  ++changes;
  std::memset(words, 0, sizeof words);
}

namespace {

// Two spawnCheck particles made less than this apart never collide.
constexpr float kSpawnDistance = 10.0f;
constexpr float kSpawnDistanceSquared = 100.0f;

bool spawnClose(const Particle& p, const Particle& q) {
  float dx = p.spawnPosition.x - q.spawnPosition.x;
  float dy = p.spawnPosition.y - q.spawnPosition.y;
  float dz = p.spawnPosition.z - q.spawnPosition.z;
  return dx * dx + dy * dy + dz * dz < kSpawnDistanceSquared;
}

// The pair rules, first match wins. Writes the bits (p, q) and (q, p).
void pairRule(const Particle& p, const Particle& q, bool& pq, bool& qp) {
  if (isMarked(p) || isMarked(q)) {
    pq = qp = true;
  } else if (p.fixed && q.fixed) {
    pq = qp = false;
  } else if (springBetween(&p, &q) != nullptr) {
    pq = qp = false;
  } else if (p.spawnCheck && q.spawnCheck && spawnClose(p, q)) {
    pq = qp = false;
  } else if (p.fixed || q.fixed) {
    pq = qp = true;
  } else {
    pq = p.index < q.index;
    qp = q.index < p.index;
  }
}

}  // namespace

namespace {

constexpr int kRowWords = (kMaxParticles + 63) / 64;

// Scratch of updatePairs and rebuildPairs; static so neither allocates.
std::uint64_t rowWords[kRowWords];
std::uint64_t closeWords[kRowWords];
std::uint8_t joinedAfter[kMaxParticles];

// Writes `count` bits of `source` into the table from bit `at` on, replacing
// what was there.
void writeBits(std::uint64_t* table, std::int64_t at, const std::uint64_t* source, int count) {
  for (int done = 0; done < count;) {
    const std::int64_t position = at + done;
    const int shift = static_cast<int>(position & 63);
    const int take = std::min(64 - shift, count - done);
    // `take` bits of source starting at bit `done`.
    const int word = done >> 6;
    const int offset = done & 63;
    std::uint64_t bits = source[word] >> offset;
    if (offset != 0 && offset + take > 64) bits |= source[word + 1] << (64 - offset);
    const std::uint64_t mask = (take == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << take) - 1)
                               << shift;
    std::uint64_t& target = table[position >> 6];
    target = (target & ~mask) | ((bits << shift) & mask);
    done += take;
  }
}

}  // namespace

// updatePairs for the particle created last, p, with the flags of the others
// taken from the cache. No spring can join p to an earlier particle (the
// caller checked the bound), so the rules reduce to word operations on the
// flag masks: for an earlier q, the row bit (p, q) is
//   marked | (not both fixed & not spawned close & either fixed)
// and the column bit (q, p) the same without the last term (q is earlier, so
// the ordinary rule sets it).
void World::updatePairsCached(Particle* p, int n) {
  ++pairTable.changes;
  const int pi = n - 1;
  PairFlagCache& cache = *pairFlags;
  cache.copyUpTo(pi);
  const std::uint64_t all = ~std::uint64_t{0};
  const std::uint64_t pMarked = isMarked(*p) ? all : 0;
  const std::uint64_t pFixed = p->fixed ? all : 0;
  const int words = (pi + 63) / 64;
  std::fill(closeWords, closeWords + words, 0);
  if (p->spawnCheck) cache.markSpawnedClose(p->spawnPosition, closeWords);
  std::uint64_t* table = pairTable.words;
  std::int64_t column = pi;  // bit (q, p), q counting from 0
  for (int w = 0; w < words; ++w) {
    const std::uint64_t marked = cache.marked[w];
    const std::uint64_t fixedQ = cache.fixed[w];
    const std::uint64_t free = ~(pFixed & fixedQ) & ~closeWords[w];
    const std::uint64_t valid = pi - 64 * w >= 64 ? all : (std::uint64_t{1} << (pi - 64 * w)) - 1;
    rowWords[w] = (pMarked | marked | (free & (pFixed | fixedQ))) & valid;
    const std::uint64_t columnBits = pMarked | marked | free;
    const int end = std::min(64, pi - 64 * w);
    for (int b = 0; b < end; ++b, column += kMaxParticles) {
      const std::uint64_t bit = std::uint64_t{1} << (column & 63);
      if ((columnBits >> b) & 1u)
        table[column >> 6] |= bit;
      else
        table[column >> 6] &= ~bit;
    }
  }
  bool pp, unused;
  pairRule(*p, *p, pp, unused);
  if (pi % 64 == 0) rowWords[words] = 0;
  rowWords[pi >> 6] |= std::uint64_t{pp} << (pi & 63);
  writeBits(table, std::int64_t{pi} * kMaxParticles, rowWords, n);
}

// The rules of pairRule for every particle in use, written a row of words at
// a time for p's row and a word per row for p's column. Flags are read once
// per particle; a spring is looked for only where one can be listed: in p's
// own springsAsFirst for the particles after it, and below p only when the
// bound says a listed spring may end at p.
void World::updatePairs(Particle* p) {
  ++pairTable.changes;
  if (p == nullptr) return;
  const int n = std::clamp(particleCount, 0, kMaxParticles);
  const int pi = p->index;
  if (pi < 0 || pi >= kMaxParticles) {
    for (int i = 0; i < n; ++i) {
      Particle& q = particles[i];
      bool pq, qp;
      pairRule(*p, q, pq, qp);
      pairTable.set(pairBit(*p, q), pq);
      pairTable.set(pairBit(q, *p), qp);
    }
    return;
  }
  const bool lookBelow = pi < pairTable.springEndsBelow;
  // The particle created last, with nothing listed that ends at or after it.
  if (pairFlags != nullptr && pi == n - 1 && !lookBelow && p->springsAsFirstCount == 0) {
    updatePairsCached(p, n);
    return;
  }
  const bool pMarked = isMarked(*p);
  const bool pFixed = p->fixed != 0;
  const bool pSpawn = p->spawnCheck != 0;

  const int listed = std::clamp(p->springsAsFirstCount, 0, kSpringListCapacity);
  for (int k = 0; k < listed; ++k) {
    const Spring* s = p->springsAsFirst[k];
    if (s == nullptr || s->second == nullptr) continue;
    const std::ptrdiff_t at = s->second - particles;
    if (at >= 0 && at < n) joinedAfter[at] = 1;
  }

  const int words = (n + 63) / 64;
  std::fill(rowWords, rowWords + words, 0);
  std::uint64_t* table = pairTable.words;
  for (int i = 0; i < n; ++i) {
    const Particle& q = particles[i];
    bool pq, qp;
    if (pMarked || isMarked(q)) {
      pq = qp = true;
    } else if (pFixed && q.fixed) {
      pq = qp = false;
    } else if (i >= pi ? joinedAfter[i] != 0 : lookBelow && springBetween(p, &q) != nullptr) {
      pq = qp = false;
    } else if (pSpawn && q.spawnCheck && spawnClose(*p, q)) {
      pq = qp = false;
    } else if (pFixed || q.fixed) {
      pq = qp = true;
    } else {
      pq = pi < q.index;
      qp = q.index < pi;
    }
    rowWords[i >> 6] |= std::uint64_t{pq} << (i & 63);
    const std::int64_t column = pairBit(q, *p);
    const std::uint64_t bit = std::uint64_t{1} << (column & 63);
    if (qp)
      table[column >> 6] |= bit;
    else
      table[column >> 6] &= ~bit;
  }
  writeBits(table, std::int64_t{pi} * kMaxParticles, rowWords, n);
  for (int k = 0; k < listed; ++k) {
    const Spring* s = p->springsAsFirst[k];
    if (s == nullptr || s->second == nullptr) continue;
    const std::ptrdiff_t at = s->second - particles;
    if (at >= 0 && at < n) joinedAfter[at] = 0;
  }
}

namespace {

struct SpawnEntry {
  float x, y, z;
  int index;
};

std::uint64_t markedMask[kRowWords];
std::uint64_t fixedMask[kRowWords];
std::uint64_t closeMask[kRowWords];
int decidedFor[kMaxParticles];
SpawnEntry spawnOrder[kMaxParticles];
int spawnRank[kMaxParticles];

bool test(const std::uint64_t* mask, int i) {
  return (mask[i >> 6] >> (i & 63)) & 1u;
}

// ORs the first `count` bits of `source` into the table starting at bit `at`.
void orBits(std::uint64_t* table, std::int64_t at, const std::uint64_t* source, int count) {
  int shift = static_cast<int>(at & 63);
  std::int64_t word = at >> 6;
  int words = (count + 63) / 64;
  for (int w = 0; w < words; ++w) {
    std::uint64_t bits = source[w];
    int valid = count - 64 * w;
    if (valid < 64) bits &= (std::uint64_t{1} << valid) - 1;
    table[word + w] |= bits << shift;
    if (shift != 0 && (bits >> (64 - shift)) != 0) table[word + w + 1] |= bits >> (64 - shift);
  }
}

bool close(const SpawnEntry& a, const SpawnEntry& b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  float dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz < kSpawnDistanceSquared;
}

// Marks in closeMask every spawnCheck particle spawned less than 10 from the
// one at `rank` in the x-sorted list. Walking outwards stops at the first
// entry 10 or more away in x: none beyond it can be closer (rounding of the
// squares and sums is monotonic).
void markSpawnNeighbours(int rank, int count) {
  const SpawnEntry& p = spawnOrder[rank];
  for (int u = rank - 1; u >= 0 && p.x - spawnOrder[u].x < kSpawnDistance; --u)
    if (close(p, spawnOrder[u]))
      closeMask[spawnOrder[u].index >> 6] |= std::uint64_t{1} << (spawnOrder[u].index & 63);
  for (int u = rank + 1; u < count && spawnOrder[u].x - p.x < kSpawnDistance; ++u)
    if (close(p, spawnOrder[u]))
      closeMask[spawnOrder[u].index >> 6] |= std::uint64_t{1} << (spawnOrder[u].index & 63);
}

}  // namespace

// Gives exactly the bits of the rule-by-rule rebuild (every pair, each with a
// spring lookup) without its quadratic spring scans. Row by row on words: the
// marker and fixed rules, the pool-order rule and the spawn rule; then the
// pairs an active spring joins are cleared, unless a marker keeps them set
// (the marker rule comes first). The clearing rules are symmetric.
void World::rebuildPairs() {
  pairTable.clearAll();
  int n = std::clamp(particleCount, 0, kMaxParticles);
  std::fill(std::begin(markedMask), std::end(markedMask), 0);
  std::fill(std::begin(fixedMask), std::end(fixedMask), 0);
  for (int i = 0; i < n; ++i) {
    std::uint64_t bit = std::uint64_t{1} << (i & 63);
    if (isMarked(particles[i])) markedMask[i >> 6] |= bit;
    if (particles[i].fixed) fixedMask[i >> 6] |= bit;
  }

  // Spawn positions of the spawnCheck particles, sorted by x. NaN never
  // compares close and is left out (it would also break the ordering).
  int spawners = 0;
  for (int i = 0; i < n; ++i) {
    const Particle& q = particles[i];
    spawnRank[i] = -1;
    if (q.spawnCheck && q.spawnPosition.x == q.spawnPosition.x)
      spawnOrder[spawners++] =
          SpawnEntry{q.spawnPosition.x, q.spawnPosition.y, q.spawnPosition.z, i};
  }
  std::sort(spawnOrder, spawnOrder + spawners, [](const SpawnEntry& a, const SpawnEntry& b) {
    return a.x < b.x || (a.x == b.x && a.index < b.index);
  });
  for (int r = 0; r < spawners; ++r) spawnRank[spawnOrder[r].index] = r;

  int words = (n + 63) / 64;
  for (int p = 0; p < n; ++p) {
    bool pMarked = test(markedMask, p);
    bool pFixed = test(fixedMask, p);
    for (int w = 0; w < words; ++w) {
      std::uint64_t bits;
      if (pMarked) {
        bits = ~std::uint64_t{0};
      } else if (pFixed) {
        // Both fixed: clear; one fixed: set.
        bits = ~fixedMask[w] | markedMask[w];
      } else {
        // Against a fixed particle: set; against a moving one: set only in
        // the row of the earlier particle.
        std::uint64_t after;
        int first = 64 * w;
        if (p < first)
          after = ~std::uint64_t{0};
        else if (p >= first + 63)
          after = 0;
        else
          after = ~std::uint64_t{0} << (p - first + 1);
        bits = fixedMask[w] | after | markedMask[w];
      }
      rowWords[w] = bits;
    }
    if (!pMarked && spawnRank[p] >= 0) {
      std::fill(closeMask, closeMask + words, 0);
      markSpawnNeighbours(spawnRank[p], spawners);
      for (int w = 0; w < words; ++w) rowWords[w] &= ~(closeMask[w] & ~markedMask[w]);
    }
    orBits(pairTable.words, std::int64_t{p} * kMaxParticles, rowWords, n);
  }

  // Spring rule: the spring the lookup would find for the pair (the first
  // entry of the earlier particle's springsAsFirst whose second end is the
  // other) counts only when it is active. The walk also finds the bound of
  // the listed springs' second ends.
  std::fill(decidedFor, decidedFor + n, -1);
  int endsBelow = 0;
  for (int lo = 0; lo < n; ++lo) {
    const Particle& a = particles[lo];
    int count = std::clamp(a.springsAsFirstCount, 0, kSpringListCapacity);
    for (int k = 0; k < count; ++k) {
      const Spring* s = a.springsAsFirst[k];
      if (s != nullptr && s->second != nullptr)
        endsBelow = std::max(endsBelow, static_cast<int>(s->second - particles) + 1);
    }
    if (test(markedMask, lo)) continue;
    for (int k = 0; k < count; ++k) {
      const Spring* s = a.springsAsFirst[k];
      if (s == nullptr || s->second == nullptr) continue;
      const Particle* b = s->second;
      std::ptrdiff_t hi = b - particles;
      if (hi <= lo || hi >= n) continue;
      if (decidedFor[hi] == lo) continue;
      decidedFor[hi] = lo;
      if (!s->active || test(markedMask, static_cast<int>(hi))) continue;
      pairTable.set(pairBit(a, *b), false);
      pairTable.set(pairBit(*b, a), false);
    }
  }
  pairTable.springEndsBelow = endsBelow;
}
