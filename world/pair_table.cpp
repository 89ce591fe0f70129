#include <algorithm>
#include <cstring>
#include <iterator>

#include "world/spring_lookup.h"
#include "world/world.h"

bool PairTable::get(std::int64_t position) const {
  if (position < 0 || position >= kBits) return false;
  return (words[position >> 6] >> (position & 63)) & 1u;
}

void PairTable::set(std::int64_t position, bool value) {
  if (position < 0 || position >= kBits) return;
  std::uint64_t mask = std::uint64_t{1} << (position & 63);
  if (value)
    words[position >> 6] |= mask;
  else
    words[position >> 6] &= ~mask;
}

void PairTable::clearAll() {
  std::memset(words, 0, sizeof words);
}

namespace {

bool spawnClose(const Particle& p, const Particle& q) {
  float dx = p.spawnPosition.x - q.spawnPosition.x;
  float dy = p.spawnPosition.y - q.spawnPosition.y;
  float dz = p.spawnPosition.z - q.spawnPosition.z;
  return dx * dx + dy * dy + dz * dz < 100.0f;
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

void World::updatePairs(Particle* p) {
  for (int i = 0; i < particleCount && i < kMaxParticles; ++i) {
    Particle& q = particles[i];
    bool pq, qp;
    pairRule(*p, q, pq, qp);
    pairTable.set(pairBit(*p, q), pq);
    pairTable.set(pairBit(q, *p), qp);
  }
}

namespace {

constexpr int kRowWords = (kMaxParticles + 63) / 64;

// Scratch of rebuildPairs; static so the rebuild allocates nothing.
std::uint64_t markedMask[kRowWords];
std::uint64_t fixedMask[kRowWords];
std::uint64_t rowWords[kRowWords];
int decidedFor[kMaxParticles];
int spawnOrder[kMaxParticles];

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

}  // namespace

// Gives exactly the bits of the rule-by-rule rebuild (every pair, each with a
// spring lookup) without its quadratic spring scans: the marker and fixed
// rules and the pool-order rule are computed a whole row of words at a time;
// then the pairs the spring and spawn rules clear are cleared, unless a marker
// keeps them set (the marker rule comes first). The two clearing rules are
// symmetric, so they clear both bits of a pair.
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
    orBits(pairTable.words, std::int64_t{p} * kMaxParticles, rowWords, n);
  }

  auto clearPair = [&](const Particle& a, const Particle& b) {
    if (test(markedMask, a.index) || test(markedMask, b.index)) return;
    pairTable.set(pairBit(a, b), false);
    pairTable.set(pairBit(b, a), false);
  };

  // Spring rule: the spring the lookup would find for the pair (the first
  // entry of the earlier particle's springsAsFirst whose second end is the
  // other) counts only when it is active.
  std::fill(decidedFor, decidedFor + n, -1);
  for (int lo = 0; lo < n; ++lo) {
    const Particle& a = particles[lo];
    int count = std::clamp(a.springsAsFirstCount, 0, kSpringListCapacity);
    for (int k = 0; k < count; ++k) {
      const Spring* s = a.springsAsFirst[k];
      if (s == nullptr || s->second == nullptr) continue;
      const Particle* b = s->second;
      std::ptrdiff_t hi = b - particles;
      if (hi <= lo || hi >= n) continue;
      if (decidedFor[hi] == lo) continue;
      decidedFor[hi] = lo;
      if (s->active) clearPair(a, *b);
    }
  }

  // Spawn rule, by a sweep along x: a pair at least 10 apart in x cannot be
  // closer than 10 (rounding of the squares and sums is monotonic). NaN
  // positions never compare close and are left out.
  int spawners = 0;
  for (int i = 0; i < n; ++i) {
    const Particle& q = particles[i];
    if (q.spawnCheck && q.spawnPosition.x == q.spawnPosition.x) spawnOrder[spawners++] = i;
  }
  std::sort(spawnOrder, spawnOrder + spawners, [&](int a, int b) {
    float xa = particles[a].spawnPosition.x, xb = particles[b].spawnPosition.x;
    return xa < xb || (xa == xb && a < b);
  });
  for (int u = 0; u < spawners; ++u) {
    const Particle& a = particles[spawnOrder[u]];
    for (int v = u + 1; v < spawners; ++v) {
      const Particle& b = particles[spawnOrder[v]];
      if (!(b.spawnPosition.x - a.spawnPosition.x < 10.0f)) break;
      if (spawnClose(a, b)) clearPair(a, b);
    }
  }
}
