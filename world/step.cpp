#include <algorithm>
#include <atomic>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "world/spatial_grid.h"
#include "world/step_threads.h"
#include "world/world.h"

// How the step is organised. Contacts and springs read positions only, and
// at a particle's turn in the sweep every particle after it in the pool, and
// every fixed or inactive one, still stands where it stood when the step
// began. An ordinary row scans only particles later in the pool (the pair bit
// is set in the earlier one's row) and a spring is evaluated from its earlier
// end, so nearly every force of a step can be worked out from the state at its
// start: that search runs first, spread over threads, and records each row's
// forces in the order its scan meets them. The sweep then applies them in pool
// order on one thread, integrating as it goes, so every sum receives the same
// operands in the same order as a sweep that computes each force at its turn.
// Whatever may have moved before a row's turn (a bit towards a moving particle
// earlier in the pool, a particle that moved too far, one that came into the
// row's cells) sends that row's scan down the exact path, live and in order.

namespace {

constexpr float kMinContactDistance = 0.1f;
constexpr float kMarkerContactFactor = 3.0f;
constexpr float kWallBounce = -0.3f;
constexpr float kFloorFriction = 0.3f;
// The search tests the pair bit of every particle this much beyond the
// contact distance. A row after particles that moved by more than
// kSafeMove * sqrt(3) this step runs live: what is out of reach at the start
// is then still out of reach, with room for rounding.
constexpr float kSearchSlack = 1.5f;
constexpr float kSafeMove = 0.57f;
// Fewer particles than this are not worth waking the helpers for.
constexpr int kThreadedFrom = 512;

bool finite3(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool pairBitSet(const PairTable& t, std::int64_t bit) {
  return (t.words[bit >> 6] >> (bit & 63)) & 1u;
}

void contactForce(const World& w, Particle& p, Particle& q) {
  if (!p.active || !q.active) return;
  float dx = p.position.x - q.position.x;
  float dy = p.position.y - q.position.y;
  float dz = p.position.z - q.position.z;
  float r2 = dx * dx + dy * dy + dz * dz;
  // Written as a negated test so NaN distances exert nothing.
  if (!(r2 < w.contactDistance * w.contactDistance)) return;
  float r = std::sqrt(r2);
  if (r < kMinContactDistance) r = kMinContactDistance;
  float penetration = w.contactDistance - r;
  float magnitude = penetration * std::fabs(penetration) * w.contactStiffness;
  if (isMarked(p) || isMarked(q)) magnitude *= kMarkerContactFactor;
  float fx = (dx / r) * magnitude;
  float fy = (dy / r) * magnitude;
  float fz = (dz / r) * magnitude;
  if (!p.fixed) {
    p.velocity.x += fx;
    p.velocity.y += fy;
    p.velocity.z += fz;
    p.impulse.x += fx;
    p.impulse.y += fy;
    p.impulse.z += fz;
  }
  if (!q.fixed) {
    q.velocity.x -= fx;
    q.velocity.y -= fy;
    q.velocity.z -= fz;
    q.impulse.x -= fx;
    q.impulse.y -= fy;
    q.impulse.z -= fz;
  }
}

void integrate(const World& w, Particle& p) {
  float scale = w.timeStep / p.mass;
  Vec3 position{
      p.position.x + scale * (p.velocity.x * p.velocityWeight + p.impulse.x * p.impulseWeight),
      p.position.y + scale * (p.velocity.y * p.velocityWeight + p.impulse.y * p.impulseWeight),
      p.position.z + scale * (p.velocity.z * p.velocityWeight + p.impulse.z * p.impulseWeight)};
  Vec3 velocity{p.velocity.x * w.damping, p.velocity.y * w.damping, p.velocity.z * w.damping};
  velocity.y += w.gravity * p.mass;
  p.impulse = Vec3{};
  // A particle whose motion has run out of range (a zero mass, forces beyond
  // float) keeps its place and stops, rather than spreading NaN or infinity
  // to everything it touches.
  if (!finite3(position) || !finite3(velocity)) {
    p.velocity = Vec3{};
    return;
  }
  p.position = position;
  p.velocity = velocity;
}

void walls(const World& w, Particle& p) {
  Vec3& x = p.position;
  Vec3& v = p.velocity;
  const Vec3& e = w.extent;
  if (x.x < 0.0f && v.x < 0.0f) {
    x.x = 0.0f;
    v.x *= kWallBounce;
  }
  if (x.x > e.x && v.x > 0.0f) {
    v.x *= kWallBounce;
    x.x = e.x;
  }
  if (x.y < 0.0f && v.y < 0.0f) {
    x.y = 0.0f;
    v.x *= kFloorFriction;
    v.y *= kWallBounce;
    v.z *= kFloorFriction;
  }
  if (x.y > e.y && v.y > 0.0f) {
    v.y *= kWallBounce;
    x.y = e.y;
  }
  if (x.z < 0.0f && v.z < 0.0f) {
    x.z = 0.0f;
    v.z *= kWallBounce;
  }
  if (x.z > e.z && v.z > 0.0f) {
    v.z *= kWallBounce;
    x.z = e.z;
  }
}

// The spring's force on its first end, from the ends' positions. Returns the
// kind: it rests (coinciding ends give no direction, a length that is not
// finite no usable force), pulls, or breaks.
std::uint8_t springPull(const Spring& s, float& fx, float& fy, float& fz) {
  const Particle* a = s.first;
  const Particle* b = s.second;
  float dx = a->position.x - b->position.x;
  float dy = a->position.y - b->position.y;
  float dz = a->position.z - b->position.z;
  float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > s.breakLength) return StepScratch::kBreaks;
  if (!(length > 0.0f) || !std::isfinite(length)) return StepScratch::kRests;
  float deviation = s.restLength - length;
  fx = (dx / length) * deviation;
  fy = (dy / length) * deviation;
  fz = (dz / length) * deviation;
  return StepScratch::kPulls;
}

void applySpring(Spring& s, float fx, float fy, float fz) {
  Particle* a = s.first;
  Particle* b = s.second;
  if (!a->fixed) {
    a->velocity.x += fx * s.stiffness;
    a->velocity.y += fy * s.stiffness;
    a->velocity.z += fz * s.stiffness;
    a->impulse.x += fx * s.impulseStiffness;
    a->impulse.y += fy * s.impulseStiffness;
    a->impulse.z += fz * s.impulseStiffness;
  }
  if (!b->fixed) {
    b->velocity.x -= fx * s.stiffness;
    b->velocity.y -= fy * s.stiffness;
    b->velocity.z -= fz * s.stiffness;
    b->impulse.x -= fx * s.impulseStiffness;
    b->impulse.y -= fy * s.impulseStiffness;
    b->impulse.z -= fz * s.impulseStiffness;
  }
}

// Evaluated from the spring's first end only, once per step. True when it
// broke.
bool springForce(World& w, Spring& s) {
  if (!s.active) return false;
  if (s.first == nullptr || s.second == nullptr) return false;
  float fx, fy, fz;
  std::uint8_t kind = springPull(s, fx, fy, fz);
  if (kind == StepScratch::kBreaks) {
    w.breakSpring(&s);
    return true;
  }
  if (kind == StepScratch::kPulls) applySpring(s, fx, fy, fz);
  return false;
}

}  // namespace

// The step's passes over one world, with what they share.
struct StepPass {
  World& w;
  StepScratch& s;
  int n;         // particles in use
  int filed;     // of them, in cell order
  float reach2;  // squared search distance
  float contact2;

  explicit StepPass(World& world)
      : w(world), s(world.stepScratch), n(std::clamp(world.particleCount, 0, kMaxParticles)) {}

  bool prepare();
  void sortRuns(int runs);
  void search(int member, int members);
  bool cellRuns(std::int32_t key, int from[5], int to[5]);
  void searchContacts(int member, int members);
  void searchSprings(int member, int members);
  void linkForeign(int members);
  void sweep();
  void applyContacts(Particle& p, int i);
  bool springsInOrder(Particle& p);
  void applySprings(Particle& p, int i);
  void scanInOrder(Particle& p);
  void refileAndMark(Particle& p);

  void markExact(int row) {
    std::atomic_ref<std::uint8_t>(s.rowExact[row]).store(1, std::memory_order_relaxed);
  }

  static void searchJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->search(member, members);
  }
};

// Takes the flags and cells of every particle and puts them in cell order,
// checking the cell lists as it goes. False when the step must run strictly
// in order: a body whose hook may move particles, or lists that do not match
// the particles' cells.
bool StepPass::prepare() {
  const float cd = w.contactDistance;
  const float reach = std::fabs(cd) + kSearchSlack;
  reach2 = reach * reach;
  contact2 = cd * cd;
  if (!std::isfinite(reach2)) return false;

  int runs = 0;
  filed = 0;
  const BodyHooks* pushesOnly = nullptr;
  for (int i = 0; i < n; ++i) {
    const Particle& p = w.particles[i];
    if (p.active && p.body != nullptr && p.body != pushesOnly) {
      if (!p.body->particleHookOnlyPushes()) return false;
      pushesOnly = p.body;
    }
    s.flags[i] = static_cast<std::uint8_t>((p.active ? StepScratch::kActive : 0) |
                                           (p.fixed ? StepScratch::kFixed : 0) |
                                           (isMarked(p) ? StepScratch::kMarked : 0));
    s.rank[i] = -1;
    s.earlyHead[i] = -1;
    s.ownCount[i] = 0;
    if (!cellInGrid(p.cell)) {
      s.cellKey[i] = -1;
      s.rowExact[i] = 1;
      continue;
    }
    s.rowExact[i] = 0;
    const std::int32_t key = static_cast<std::int32_t>(cellIndex(p.cell[0], p.cell[1], p.cell[2]));
    s.cellKey[i] = key;
    ++filed;
    if (w.grid.head(key) == i) {
      s.runKey[runs] = key;
      s.runHead[runs] = i;
      ++runs;
    }
  }
  sortRuns(runs);

  // Each list from its head, in list order: exactly the order a scan walks it.
  int at = 0;
  for (int r = 0; r < runs; ++r) {
    const std::int32_t key = s.runKey[r];
    const int first = at;
    for (std::int32_t q = s.runHead[r]; q >= 0; q = w.particles[q].nextInCell) {
      if (q >= n || s.cellKey[q] != key || s.rank[q] >= 0 || at >= filed) return false;
      s.rank[q] = at;
      s.sortedIndex[at] = q;
      s.sortedKey[at] = key;
      s.sortedX[at] = w.particles[q].position.x;
      s.sortedY[at] = w.particles[q].position.y;
      s.sortedZ[at] = w.particles[q].position.z;
      ++at;
    }
    s.cellEnd[first] = at;
  }
  return at == filed;
}

// Radix sort of the runs by cell: two passes of 12 bits cover the grid's
// 24-bit cell indices.
void StepPass::sortRuns(int runs) {
  static_assert(kGridCells <= (1 << 24));
  std::int32_t* key = s.runKey;
  std::int32_t* head = s.runHead;
  std::int32_t* keyTo = s.runKeySwap;
  std::int32_t* headTo = s.runHeadSwap;
  for (int shift = 0; shift < 24; shift += 12) {
    std::fill(std::begin(s.buckets), std::end(s.buckets), 0);
    for (int r = 0; r < runs; ++r)
      ++s.buckets[(key[r] >> shift) & (StepScratch::kRadixBuckets - 1)];
    int sum = 0;
    for (int& b : s.buckets) {
      int c = b;
      b = sum;
      sum += c;
    }
    for (int r = 0; r < runs; ++r) {
      int to = s.buckets[(key[r] >> shift) & (StepScratch::kRadixBuckets - 1)]++;
      keyTo[to] = key[r];
      headTo[to] = head[r];
    }
    std::swap(key, keyTo);
    std::swap(head, headTo);
  }
  // Two passes end where they began.
}

void StepPass::search(int member, int members) {
  searchContacts(member, members);
  searchSprings(member, members);
}

// The later half of a cell's neighbourhood in cell order, as runs of slots:
// the cell itself with the cell after it along z, then the four columns of
// three cells after its own. Run 0 starts at the cell's first slot; the
// caller starts it after the scanning particle. False when a list head is
// filed elsewhere.
bool StepPass::cellRuns(std::int32_t key, int from[5], int to[5]) {
  const int cz = key % kGridZ;
  const int cy = (key / kGridZ) % kGridY;
  const int cx = key / (kGridZ * kGridY);
  // The slots of a cell: false when the head does not belong there.
  auto slots = [&](std::int32_t at, int& first, int& end) {
    const std::int32_t h = w.grid.head(at);
    if (h < 0) {
      first = end = -1;
      return true;
    }
    if (h >= n || s.cellKey[h] != at) return false;
    first = s.rank[h];
    end = s.cellEnd[first];
    return true;
  };
  int first, end;
  if (!slots(key, first, end) || first < 0) return false;
  from[0] = first;
  to[0] = end;
  if (cz + 1 < kGridZ) {
    if (!slots(key + 1, first, end)) return false;
    if (first >= 0) to[0] = end;
  }
  static constexpr int kColumns[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (int c = 0; c < 4; ++c) {
    from[c + 1] = to[c + 1] = 0;
    const int x = cx + kColumns[c][0];
    const int y = cy + kColumns[c][1];
    if (x < 0 || x >= kGridX || y < 0 || y >= kGridY) continue;
    const std::int32_t middle = static_cast<std::int32_t>(cellIndex(x, y, cz));
    int lo = -1, hi = -1;
    for (std::int32_t at = cz > 0 ? middle - 1 : middle; at <= middle + (cz + 1 < kGridZ ? 1 : 0);
         ++at) {
      if (!slots(at, first, end)) return false;
      if (first < 0) continue;
      if (lo < 0) lo = first;
      hi = end;
    }
    if (lo >= 0) {
      from[c + 1] = lo;
      to[c + 1] = hi;
    }
  }
  return true;
}

// Each pair of particles in neighbouring cells is measured once, from the
// one earlier in cell order; the distance mask runs over contiguous runs of
// slots and the pair bits are read only for pairs within reach. A row's
// contacts with particles after it in cell order come in its own scan, in
// scan order; those with particles before it come from their scans, in the
// order of their slots, and are linked to it after the search.
void StepPass::searchContacts(int member, int members) {
  const int from = static_cast<int>(std::int64_t{filed} * member / members);
  const int to = static_cast<int>(std::int64_t{filed} * (member + 1) / members);
  StepScratch::Hit* hits = s.hits + std::int64_t{member} * StepScratch::kHitCapacity;
  StepScratch::ForeignHit* foreign = s.foreign + std::int64_t{member} * StepScratch::kHitCapacity;
  int used = 0, foreignUsed = 0;
  const std::uint64_t* words = w.pairTable.words;
  auto bitSet = [words](std::int64_t bit) { return (words[bit >> 6] >> (bit & 63)) & 1u; };
  const float cd = w.contactDistance;
  const float stiffness = w.contactStiffness;
  const float* X = s.sortedX;
  const float* Y = s.sortedY;
  const float* Z = s.sortedZ;
  // The force on `row` from `other` (slots ra and ro), as contactForce works
  // it out.
  auto force = [&](int row, int other, int ra, int ro, float r2, StepScratch::Hit& h) {
    const float dx = X[ra] - X[ro];
    const float dy = Y[ra] - Y[ro];
    const float dz = Z[ra] - Z[ro];
    float r = std::sqrt(r2);
    if (r < kMinContactDistance) r = kMinContactDistance;
    const float penetration = cd - r;
    float magnitude = penetration * std::fabs(penetration) * stiffness;
    if ((s.flags[row] | s.flags[other]) & StepScratch::kMarked) magnitude *= kMarkerContactFactor;
    h = StepScratch::Hit{other, (dx / r) * magnitude, (dy / r) * magnitude, (dz / r) * magnitude};
  };
  std::int32_t runsOf = -1;
  int runFrom[5], runTo[5];
  s.tangled[member] = 0;
  for (int a = from; a < to; ++a) {
    const int ia = s.sortedIndex[a];
    const std::uint8_t fa = s.flags[ia];
    if (!(fa & StepScratch::kActive)) continue;
    if (!(fa & StepScratch::kFixed) && bitSet(std::int64_t{ia} * kMaxParticles + ia)) markExact(ia);
    const std::int32_t key = s.sortedKey[a];
    if (key != runsOf) {
      runsOf = key;
      if (!cellRuns(key, runFrom, runTo)) {
        s.tangled[member] = 1;
        return;
      }
    }
    const int ownFrom = used;
    const float px = X[a], py = Y[a], pz = Z[a];
    // Both bits of a pair within reach: the earlier particle's row meets the
    // later one, and a bit the other way is a contact with a fixed particle
    // or a scan that must run live.
    auto meet = [&](int b, float r2) {
      const int ib = s.sortedIndex[b];
      const std::uint8_t fb = s.flags[ib];
      if (!(fb & StepScratch::kActive)) return;
      const bool scannerFirst = ia < ib;
      const int lo = scannerFirst ? ia : ib, hi = scannerFirst ? ib : ia;
      const int sLo = scannerFirst ? a : b, sHi = scannerFirst ? b : a;
      const std::uint8_t fLo = scannerFirst ? fa : fb, fHi = scannerFirst ? fb : fa;
      auto record = [&](int row, int other, int ra, int ro) {
        if (row == ia) {
          if (used >= StepScratch::kHitCapacity) {
            markExact(row);
            return;
          }
          force(row, other, ra, ro, r2, hits[used++]);
        } else {
          if (foreignUsed >= StepScratch::kHitCapacity) {
            markExact(row);
            return;
          }
          StepScratch::ForeignHit& f = foreign[foreignUsed++];
          f.row = row;
          force(row, other, ra, ro, r2, f.hit);
        }
      };
      if (!(fLo & StepScratch::kFixed) && bitSet(std::int64_t{lo} * kMaxParticles + hi) &&
          r2 < contact2)
        record(lo, hi, sLo, sHi);
      if (!(fHi & StepScratch::kFixed) && bitSet(std::int64_t{hi} * kMaxParticles + lo)) {
        if (!(fLo & StepScratch::kFixed))
          markExact(hi);  // the earlier one will have moved
        else if (r2 < contact2)
          record(hi, lo, sHi, sLo);
      }
    };
    runFrom[0] = a + 1;
    for (int r = 0; r < 5; ++r) {
      const int end = runTo[r];
      int k = runFrom[r];
#if defined(__SSE2__)
      const __m128 vx = _mm_set1_ps(px), vy = _mm_set1_ps(py), vz = _mm_set1_ps(pz);
      const __m128 vreach = _mm_set1_ps(reach2);
      for (; k < end; k += 4) {
        const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(X + k));
        const __m128 dy = _mm_sub_ps(vy, _mm_loadu_ps(Y + k));
        const __m128 dz = _mm_sub_ps(vz, _mm_loadu_ps(Z + k));
        const __m128 r2 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        int mask = _mm_movemask_ps(_mm_cmplt_ps(r2, vreach));
        if (mask == 0) continue;
        if (end - k < 4) mask &= (1 << (end - k)) - 1;
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, r2);
        while (mask != 0) {
          const int lane = __builtin_ctz(static_cast<unsigned>(mask));
          mask &= mask - 1;
          meet(k + lane, lanes[lane]);
        }
      }
#else
      for (; k < end; ++k) {
        const float dx = px - X[k], dy = py - Y[k], dz = pz - Z[k];
        const float r2 = dx * dx + dy * dy + dz * dz;
        if (r2 < reach2) meet(k, r2);
      }
#endif
    }
    s.ownBegin[ia] =
        static_cast<std::int32_t>(std::int64_t{member} * StepScratch::kHitCapacity + ownFrom);
    s.ownCount[ia] = used - ownFrom;
  }
  s.foreignCount[member] = foreignUsed;
}

// The spring forces of a share of the rows in pool order, in list order. A
// row whose list holds a spring that cannot be worked out ahead (its first
// end is another particle, its second end comes earlier, it breaks) has its
// springs evaluated live.
void StepPass::searchSprings(int member, int members) {
  const int from = static_cast<int>(std::int64_t{n} * member / members);
  const int to = static_cast<int>(std::int64_t{n} * (member + 1) / members);
  const std::int64_t base = std::int64_t{member} * kMaxSprings;
  StepScratch::SpringHit* out = s.springHits + base;
  int used = 0;
  for (int i = from; i < to; ++i) {
    const Particle& p = w.particles[i];
    const int count = std::min(p.springsAsFirstCount, kSpringListCapacity);
    const int begin = used;
    bool live = false;
    for (int k = 0; k < count; ++k) {
      const Spring* sp = p.springsAsFirst[k];
      if (sp == nullptr || !sp->active || sp->first == nullptr || sp->second == nullptr) continue;
      const std::ptrdiff_t other = sp->second - w.particles;
      if (sp->first != &p || other <= i || other >= n || used >= kMaxSprings) {
        live = true;
        break;
      }
      float fx = 0.0f, fy = 0.0f, fz = 0.0f;
      const std::uint8_t kind = springPull(*sp, fx, fy, fz);
      if (kind == StepScratch::kBreaks) {
        live = true;
        break;
      }
      if (kind == StepScratch::kRests) continue;
      StepScratch::SpringHit& h = out[used++];
      h.other = static_cast<std::int32_t>(other);
      h.ends = static_cast<std::uint8_t>(
          ((s.flags[i] & StepScratch::kFixed) ? 0 : StepScratch::kMovesFirst) |
          ((s.flags[other] & StepScratch::kFixed) ? 0 : StepScratch::kMovesSecond));
      h.vx = fx * sp->stiffness;
      h.vy = fy * sp->stiffness;
      h.vz = fz * sp->stiffness;
      h.ix = fx * sp->impulseStiffness;
      h.iy = fy * sp->impulseStiffness;
      h.iz = fz * sp->impulseStiffness;
    }
    s.springLive[i] = live ? 1 : 0;
    s.springBegin[i] = static_cast<std::int32_t>(base + begin);
    s.springCount[i] = used - begin;
  }
}

// Each row's contacts found from the other side, in the order of their
// scanners: by thread, and in each thread by slot.
void StepPass::linkForeign(int members) {
  for (int m = 0; m < members; ++m) {
    const std::int64_t base = std::int64_t{m} * StepScratch::kHitCapacity;
    for (int k = 0; k < s.foreignCount[m]; ++k) {
      const std::int32_t g = static_cast<std::int32_t>(base + k);
      const std::int32_t row = s.foreign[g].row;
      s.foreignNext[g] = -1;
      if (s.earlyHead[row] < 0)
        s.earlyHead[row] = g;
      else
        s.foreignNext[s.earlyTail[row]] = g;
      s.earlyTail[row] = g;
    }
  }
}

// The neighbour scan of the sweep as written: the cell lists as they are now.
void StepPass::scanInOrder(Particle& p) {
  const std::int64_t row = std::int64_t{&p - w.particles} * kMaxParticles;
  for (int dx = -1; dx <= 1; ++dx) {
    int cx = p.cell[0] + dx;
    if (cx < 0 || cx >= kGridX) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      int cy = p.cell[1] + dy;
      if (cy < 0 || cy >= kGridY) continue;
      for (int dz = -1; dz <= 1; ++dz) {
        int cz = p.cell[2] + dz;
        // Cells outside the grid hold no particles.
        if (cz < 0 || cz >= kGridZ) continue;
        std::int32_t q = w.grid.head(cellIndex(cx, cy, cz));
        // A list longer than the pool can only be a damaged one that loops;
        // the bound keeps the step from hanging on it.
        int walkLeft = kMaxParticles;
        while (q >= 0 && q < kMaxParticles && walkLeft-- > 0) {
          Particle& other = w.particles[q];
          if (pairBitSet(w.pairTable, row + q)) contactForce(w, p, other);
          q = other.nextInCell;
        }
      }
    }
  }
}

// Refiles p; if it came into another cell, every later row around that cell
// whose bit meets p scans live, since the search did not see p there.
void StepPass::refileAndMark(Particle& p) {
  const int before[3] = {p.cell[0], p.cell[1], p.cell[2]};
  w.refile(&p);
  if (p.cell[0] == before[0] && p.cell[1] == before[1] && p.cell[2] == before[2]) return;
  const std::int64_t column = &p - w.particles;
  for (int dx = -1; dx <= 1; ++dx) {
    int cx = p.cell[0] + dx;
    if (cx < 0 || cx >= kGridX) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      int cy = p.cell[1] + dy;
      if (cy < 0 || cy >= kGridY) continue;
      for (int dz = -1; dz <= 1; ++dz) {
        int cz = p.cell[2] + dz;
        if (cz < 0 || cz >= kGridZ) continue;
        std::int32_t q = w.grid.head(cellIndex(cx, cy, cz));
        int walkLeft = kMaxParticles;
        while (q >= 0 && q < kMaxParticles && walkLeft-- > 0) {
          if (q > column && q < n &&
              pairBitSet(w.pairTable, std::int64_t{q} * kMaxParticles + column))
            s.rowExact[q] = 1;
          q = w.particles[q].nextInCell;
        }
      }
    }
  }
}

// Row i's contacts as the search found them: those with particles before it
// in cell order, then those after, which is the order its scan meets them.
// The row's own sums are kept in registers; the other particle is never the
// row's own.
void StepPass::applyContacts(Particle& p, int i) {
  float vx = p.velocity.x, vy = p.velocity.y, vz = p.velocity.z;
  float ix = p.impulse.x, iy = p.impulse.y, iz = p.impulse.z;
  auto apply = [&](const StepScratch::Hit& h) {
    vx += h.fx;
    vy += h.fy;
    vz += h.fz;
    ix += h.fx;
    iy += h.fy;
    iz += h.fz;
    Particle& q = w.particles[h.other];
    if (!q.fixed) {
      q.velocity.x -= h.fx;
      q.velocity.y -= h.fy;
      q.velocity.z -= h.fz;
      q.impulse.x -= h.fx;
      q.impulse.y -= h.fy;
      q.impulse.z -= h.fz;
    }
  };
  for (std::int32_t g = s.earlyHead[i]; g >= 0; g = s.foreignNext[g]) apply(s.foreign[g].hit);
  const StepScratch::Hit* hit = s.hits + s.ownBegin[i];
  for (int k = 0; k < s.ownCount[i]; ++k) apply(hit[k]);
  p.velocity = Vec3{vx, vy, vz};
  p.impulse = Vec3{ix, iy, iz};
}

// The row's springs evaluated at its turn, as written. True when one broke.
bool StepPass::springsInOrder(Particle& p) {
  bool broke = false;
  // The count is re-read: a break moves the list's last entry into the freed
  // slot, which is then evaluated next step.
  for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k) {
    Spring* sp = p.springsAsFirst[k];
    if (sp != nullptr && springForce(w, *sp)) broke = true;
  }
  return broke;
}

// The row's springs as the search worked them out, in list order.
void StepPass::applySprings(Particle& p, int i) {
  const StepScratch::SpringHit* h = s.springHits + s.springBegin[i];
  const int count = s.springCount[i];
  if (count == 0) return;
  float vx = p.velocity.x, vy = p.velocity.y, vz = p.velocity.z;
  float ix = p.impulse.x, iy = p.impulse.y, iz = p.impulse.z;
  for (int k = 0; k < count; ++k, ++h) {
    if (h->ends & StepScratch::kMovesFirst) {
      vx += h->vx;
      vy += h->vy;
      vz += h->vz;
      ix += h->ix;
      iy += h->iy;
      iz += h->iz;
    }
    if (h->ends & StepScratch::kMovesSecond) {
      Particle& b = w.particles[h->other];
      b.velocity.x -= h->vx;
      b.velocity.y -= h->vy;
      b.velocity.z -= h->vz;
      b.impulse.x -= h->ix;
      b.impulse.y -= h->iy;
      b.impulse.z -= h->iz;
    }
  }
  p.velocity = Vec3{vx, vy, vz};
  p.impulse = Vec3{ix, iy, iz};
}

// The sweep in pool order, applying what the search found.
void StepPass::sweep() {
  bool moved = false;  // some particle moved too far for the search's margin
  bool broke = false;  // a spring broke: later lists may have changed
  for (int i = 0; i < n; ++i) {
    Particle& p = w.particles[i];
    if (p.active && !p.fixed) {
      if (s.rowExact[i] || moved)
        scanInOrder(p);
      else
        applyContacts(p, i);
    }
    if (s.springLive[i] || broke) {
      if (springsInOrder(p)) broke = true;
    } else {
      applySprings(p, i);
    }
    if (p.active) {
      if (!p.fixed) {
        const Vec3 from = p.position;
        integrate(w, p);
        walls(w, p);
        const float travel =
            std::max({std::fabs(p.position.x - from.x), std::fabs(p.position.y - from.y),
                      std::fabs(p.position.z - from.z)});
        if (travel > kSafeMove) moved = true;
        if (moved)
          w.refile(&p);
        else
          refileAndMark(p);
      }
      if (p.body != nullptr) p.body->particleHook(w, p);
    }
  }
  for (int b = 0; b < w.bodyCount && b < kMaxBodies; ++b)
    if (w.bodies[b] != nullptr) w.bodies[b]->stepHook(w);
}

World::~World() = default;

void World::setStepThreads(int count) {
  stepThreadCount = std::clamp(count, 1, kMaxStepThreads);
  if (stepThreadCount == 1)
    stepTeam.reset();
  else if (stepTeam == nullptr || stepTeam->members() != stepThreadCount)
    stepTeam = std::make_unique<StepThreads>(stepThreadCount);
}

void World::step() {
  StepPass pass(*this);
  if (!pass.prepare()) {
    stepInOrder();
    return;
  }
  int members = 1;
  if (stepTeam != nullptr && pass.n >= kThreadedFrom) {
    members = stepTeam->members();
    stepTeam->run(&StepPass::searchJob, &pass);
  } else {
    pass.search(0, 1);
  }
  for (int m = 0; m < members; ++m) {
    if (stepScratch.tangled[m]) {
      stepInOrder();
      return;
    }
  }
  pass.linkForeign(members);
  pass.sweep();
}

// The sweep order is part of the behaviour: each particle is integrated right
// after its own contacts and springs, so forces later particles add to it act
// in the next step, and later particles read its already moved position.
void World::stepInOrder() {
  StepPass pass(*this);
  for (int i = 0; i < particleCount && i < kMaxParticles; ++i) {
    Particle& p = particles[i];
    if (p.active && !p.fixed) pass.scanInOrder(p);
    for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k) {
      Spring* s = p.springsAsFirst[k];
      if (s != nullptr) springForce(*this, *s);
    }
    if (p.active) {
      if (!p.fixed) {
        integrate(*this, p);
        walls(*this, p);
        refile(&p);
      }
      if (p.body != nullptr) p.body->particleHook(*this, p);
    }
  }
  for (int b = 0; b < bodyCount && b < kMaxBodies; ++b)
    if (bodies[b] != nullptr) bodies[b]->stepHook(*this);
}
