#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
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
// start. The search does that first, spread over threads: each pair of
// particles in neighbouring cells is measured once, and each row's contacts
// are recorded in the order its scan meets them.
// Only a particle earlier in the pool that has moved by a row's turn can make
// its scan differ, and only through the row's bit towards it: a bit towards a
// moving particle within reach at the start, or towards one that came into
// the row's cells or moved far, sends that row's scan down the exact path,
// live and in order.
// When no row needs it, nothing is added to a particle after its own turn, so
// each particle's sums take the forces of the rows before it and its own, in
// pool order, and its integration depends on no other's: shares of the
// particles are worked out on all threads at once (gather), and the records
// take the result in pool order (commit). Otherwise the sweep applies what
// was found in pool order on one thread, scanning live where it must. Either
// way every sum receives the same operands in the same order as a sweep that
// computes each force at its turn.

namespace {

constexpr float kMinContactDistance = 0.1f;
constexpr float kMarkerContactFactor = 3.0f;
constexpr float kWallBounce = -0.3f;
constexpr float kFloorFriction = 0.3f;
// The search tests the pair bit of every particle this much beyond the
// contact distance. A particle that moves by less than kSafeMove * sqrt(3)
// cannot come within contact of a row it was out of reach of, with room for
// rounding; one that moves further marks the rows around where it lands.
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

// The cell of a linear cell index in the grid.
void cellOfKey(std::int32_t key, int cell[3]) {
  const auto k = static_cast<std::uint32_t>(key);
  const auto column = k / kGridZ;
  cell[0] = static_cast<int>(column / kGridY);
  cell[1] = static_cast<int>(column % kGridY);
  cell[2] = static_cast<int>(k - column * kGridZ);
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

void integrate(const World& w, float mass, float velocityWeight, float impulseWeight, Vec3& x,
               Vec3& v, Vec3& impulse) {
  float scale = w.timeStep / mass;
  Vec3 position{x.x + scale * (v.x * velocityWeight + impulse.x * impulseWeight),
                x.y + scale * (v.y * velocityWeight + impulse.y * impulseWeight),
                x.z + scale * (v.z * velocityWeight + impulse.z * impulseWeight)};
  Vec3 velocity{v.x * w.damping, v.y * w.damping, v.z * w.damping};
  velocity.y += w.gravity * mass;
  impulse = Vec3{};
  // A particle whose motion has run out of range (a zero mass, forces beyond
  // float) keeps its place and stops, rather than spreading NaN or infinity
  // to everything it touches.
  if (!finite3(position) || !finite3(velocity)) {
    v = Vec3{};
    return;
  }
  x = position;
  v = velocity;
}

void integrate(const World& w, Particle& p) {
  integrate(w, p.mass, p.velocityWeight, p.impulseWeight, p.position, p.velocity, p.impulse);
}

void walls(const World& w, Vec3& x, Vec3& v) {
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

void walls(const World& w, Particle& p) {
  walls(w, p.position, p.velocity);
}

#if defined(__SSE2__)
// The same lanes, as a value the compiler cannot see into: a constant it
// would otherwise load anew in every row's loops stays in a register.
inline __m128 opaque(__m128 v) {
  asm("" : "+x"(v));
  return v;
}

// A listed spring from the row's point `at`: the vector from its second end,
// and the length in the low lane, its squares added x, y, then z.
struct SpringSpan {
  __m128 d, root;
};
inline SpringSpan springSpan(__m128 at, const char* points, const StepScratch::SpringEntry& e) {
  const __m128 d = _mm_sub_ps(at, _mm_load_ps(reinterpret_cast<const float*>(points + e.point)));
  const __m128 squares = _mm_mul_ps(d, d);
  const __m128 sum =
      _mm_add_ss(_mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1))),
                 _mm_movehl_ps(squares, squares));
  return {d, _mm_sqrt_ss(sum)};
}

// Its force on the row, for a length above zero and below infinity: the
// deviation in every lane, from the length in every lane.
inline __m128 springForce(const SpringSpan& span, const StepScratch::SpringEntry& e) {
  const __m128 lengths = _mm_shuffle_ps(span.root, span.root, 0);
  return _mm_mul_ps(_mm_div_ps(span.d, lengths), _mm_sub_ps(_mm_set1_ps(e.restLength), lengths));
}
#endif

// The records' motion is taken and put four floats at a time: each run of
// three has a float after it in the record.
static_assert(offsetof(Particle, velocity) == offsetof(Particle, position) + sizeof(Vec3) &&
              offsetof(Particle, impulse) == offsetof(Particle, velocity) + sizeof(Vec3) &&
              offsetof(Particle, mass) == offsetof(Particle, impulse) + sizeof(Vec3) &&
              offsetof(Particle, velocityWeight) == offsetof(Particle, mass) + sizeof(float) &&
              offsetof(Particle, impulseWeight) ==
                  offsetof(Particle, velocityWeight) + sizeof(float) &&
              offsetof(Particle, frictionFactor) ==
                  offsetof(Particle, impulseWeight) + sizeof(float) &&
              sizeof(Vec3) == 3 * sizeof(float));

// The spring's force on its first end, from the difference of its ends'
// positions. Returns the kind: it rests (coinciding ends give no direction, a
// length that is not finite no usable force), pulls, or breaks.
std::uint8_t springPull(const Spring& s, float dx, float dy, float dz, float& fx, float& fy,
                        float& fz) {
  float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > s.breakLength) return StepScratch::kBreaks;
  if (!(length > 0.0f) || !std::isfinite(length)) return StepScratch::kRests;
  float deviation = s.restLength - length;
  fx = (dx / length) * deviation;
  fy = (dy / length) * deviation;
  fz = (dz / length) * deviation;
  return StepScratch::kPulls;
}

std::uint8_t springPull(const Spring& s, float& fx, float& fy, float& fz) {
  const Vec3& a = s.first->position;
  const Vec3& b = s.second->position;
  return springPull(s, a.x - b.x, a.y - b.y, a.z - b.z, fx, fy, fz);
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

// Whether column c is missing from the gaps of a regular row r.
inline bool notAGap(const StepScratch& s, int r, int c) {
#if defined(__SSE2__)
  const __m128i gaps = _mm_load_si128(reinterpret_cast<const __m128i*>(s.gaps[r].column));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(gaps, _mm_set1_epi16(static_cast<short>(c)))) == 0;
#else
  for (std::uint16_t g : s.gaps[r].column)
    if (g == c) return false;
  return true;
#endif
}

// The bit of row r, column c after it.
inline bool afterDiagonal(const StepScratch& s, const PairTable& t, int r, int c) {
  if (!s.regular[r]) return pairBitSet(t, std::int64_t{r} * kMaxParticles + c);
  return notAGap(s, r, c);
}

// The force of a contact at squared distance r2 on the particle at `from`
// from the one at `to`, as contactForce works it out, with the other's pool
// index.
inline void contactHit(const StepScratch::Lanes& from, const StepScratch::Lanes& to, float r2,
                       bool marked, float cd, float stiffness, int other, StepScratch::Hit& h) {
#if defined(__SSE2__)
  // The instruction alone: a distance is never negative, so std::sqrt's
  // check for a domain error would never fire.
  float r = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(r2)));
#else
  float r = std::sqrt(r2);
#endif
  if (r < kMinContactDistance) r = kMinContactDistance;
  const float penetration = cd - r;
  float magnitude = penetration * std::fabs(penetration) * stiffness;
  if (marked) magnitude *= kMarkerContactFactor;
#if defined(__SSE2__)
  // Lane by lane as below; the fourth lane then takes the index.
  const __m128 d = _mm_sub_ps(_mm_load_ps(&from.x), _mm_load_ps(&to.x));
  _mm_store_ps(&h.fx, _mm_mul_ps(_mm_div_ps(d, _mm_set1_ps(r)), _mm_set1_ps(magnitude)));
  h.other = other;
#else
  const float dx = from.x - to.x, dy = from.y - to.y, dz = from.z - to.z;
  h = StepScratch::Hit{(dx / r) * magnitude, (dy / r) * magnitude, (dz / r) * magnitude, other};
#endif
}

// A run's groups of eight slots for nearSlotsWide: from `first`, eight at a
// time, while short of `end`, and the lanes still inside the run for the
// group from k at inside + k.
struct RunGroups {
  int first, end;
  const std::int32_t* inside;
};

// The groups of the run [from, to); insideEnd is the scratch's insideLanes +
// kMaxParticles.
inline RunGroups runGroups(int from, int to, const std::int32_t* insideEnd) {
  return {from, to, insideEnd - to};
}

// The candidates of a row: runs of slots in cell order, and the row's
// position.
struct NearQuery {
  const float* x;
  const float* y;
  const float* z;
  const int* from;
  const int* to;
  int runs;
  float px, py, pz;
  float limit2;
  const StepScratch* tables;  // the scratch, for its lanePacking and laneCount
  const RunGroups* groups;    // the runs' groups, for nearSlotsWide
};

// Lists the slots of the runs nearer the row than the limit (squared
// distance below limit2), in run order, with their squared distances; returns
// how many. Reads up to seven slots past a run's end, and writes up to
// seven entries past the last listed.
int nearSlots(const NearQuery& q, std::int32_t* __restrict slots, float* __restrict r2s) {
  const float* __restrict x = q.x;
  const float* __restrict y = q.y;
  const float* __restrict z = q.z;
  int count = 0;
  for (int r = 0; r < q.runs; ++r) {
    const int end = q.to[r];
    int k = q.from[r];
#if defined(__SSE2__)
    const __m128 vx = _mm_set1_ps(q.px), vy = _mm_set1_ps(q.py), vz = _mm_set1_ps(q.pz);
    const __m128 limit = _mm_set1_ps(q.limit2);
    for (; k < end; k += 4) {
      const __m128 dx = _mm_sub_ps(vx, _mm_loadu_ps(x + k));
      const __m128 dy = _mm_sub_ps(vy, _mm_loadu_ps(y + k));
      const __m128 dz = _mm_sub_ps(vz, _mm_loadu_ps(z + k));
      const __m128 r2 =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
      int mask = _mm_movemask_ps(_mm_cmplt_ps(r2, limit));
      if (mask == 0) continue;
      if (end - k < 4) mask &= (1 << (end - k)) - 1;
      alignas(16) float lanes[4];
      _mm_store_ps(lanes, r2);
      while (mask != 0) {
        const int lane = __builtin_ctz(static_cast<unsigned>(mask));
        mask &= mask - 1;
        slots[count] = k + lane;
        r2s[count] = lanes[lane];
        ++count;
      }
    }
#else
    for (; k < end; ++k) {
      const float dx = q.px - x[k], dy = q.py - y[k], dz = q.pz - z[k];
      const float r2 = dx * dx + dy * dy + dz * dz;
      if (r2 < q.limit2) {
        slots[count] = k;
        r2s[count] = r2;
        ++count;
      }
    }
#endif
  }
  return count;
}

// The first of words[k..end) that is not all ones, or end: four at a time.
inline std::int64_t nextClearWord(const std::uint64_t* words, std::int64_t k, std::int64_t end) {
  while (k + 4 <= end &&
         (words[k] & words[k + 1] & words[k + 2] & words[k + 3]) == ~std::uint64_t{0})
    k += 4;
  while (k < end && words[k] == ~std::uint64_t{0}) ++k;
  return k;
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VARDELIX_WIDE_SCAN 1
// The search and the gather are built twice: the build for processors with
// AVX2 takes the eight-lane code inline rather than calling it for every
// row, and its three-operand instructions need fewer copies between
// registers. Both do the same operations in the same order.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VARDELIX_STEP_CLONES __attribute__((target_clones("avx2", "default")))
#else
// Clang builds each once (it takes no clones of templates), and so does a
// ThreadSanitizer build: its runtime is not up yet when the loader picks
// between the builds, and the program crashes there.
#define VARDELIX_STEP_CLONES
#endif

// For each mask of eight lanes, the lanes set in it, packed to the front.
struct LanePacking {
  std::uint64_t order[256];
  constexpr LanePacking() : order{} {
    for (int mask = 0; mask < 256; ++mask) {
      std::uint64_t packed = 0;
      int at = 0;
      for (int lane = 0; lane < 8; ++lane)
        if ((mask >> lane) & 1) packed |= std::uint64_t(lane) << (8 * at++);
      order[mask] = packed;
    }
  }
};
constexpr LanePacking kLanePacking;

// One group of eight slots from k for nearSlotsWide, the lanes still in the
// run set in `inside`: those within reach, packed into the list at `count`;
// returns the new count.
template <bool kIndices>
__attribute__((target("avx2"))) inline std::intptr_t wideGroup(
    const float* __restrict x, const float* __restrict y, const float* __restrict z, int k,
    const std::int32_t* inside, __m256 vx, __m256 vy, __m256 vz, __m256 limit,
    const StepScratch& tables, const std::int32_t* __restrict index, std::int32_t* __restrict slots,
    float* __restrict r2s, std::intptr_t count) {
  const __m256 dx = _mm256_sub_ps(vx, _mm256_loadu_ps(x + k));
  const __m256 dy = _mm256_sub_ps(vy, _mm256_loadu_ps(y + k));
  const __m256 dz = _mm256_sub_ps(vz, _mm256_loadu_ps(z + k));
  const __m256 r2 = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)),
                                  _mm256_mul_ps(dz, dz));
  const unsigned mask = static_cast<unsigned>(
      _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(r2, limit, _CMP_LT_OQ),
                                       _mm256_loadu_ps(reinterpret_cast<const float*>(inside)))));
  const __m256i order = _mm256_cvtepu8_epi32(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&tables.lanePacking[mask])));
  const __m256i named =
      kIndices ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + k))
               : _mm256_add_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + count),
                      _mm256_permutevar8x32_epi32(named, order));
  _mm256_storeu_ps(r2s + count, _mm256_permutevar8x32_ps(r2, order));
  return count + tables.laneCount[mask];
}

// The same, eight lanes at a time: the same operations on each lane, so the
// same distances, and the lanes within reach packed into the list without a
// branch on how many there are. kIndices: the list takes each slot's entry
// of `index` (its pool index) rather than the slot.
template <bool kIndices>
__attribute__((target("avx2"))) inline int nearSlotsWide(const NearQuery& q,
                                                         const std::int32_t* __restrict index,
                                                         std::int32_t* __restrict slots,
                                                         float* __restrict r2s) {
  const float* __restrict x = q.x;
  const float* __restrict y = q.y;
  const float* __restrict z = q.z;
  const __m256 vx = _mm256_set1_ps(q.px), vy = _mm256_set1_ps(q.py), vz = _mm256_set1_ps(q.pz);
  const __m256 limit = _mm256_set1_ps(q.limit2);
  std::intptr_t count = 0;
#pragma GCC unroll 5
  for (int r = 0; r < q.runs; ++r) {
    const RunGroups g = q.groups[r];
    // The lanes still inside the run; a run is never longer than the slots
    // there are.
    for (int k = g.first; k < g.end; k += 8)
      count = wideGroup<kIndices>(x, y, z, k, g.inside + k, vx, vy, vz, limit, *q.tables, index,
                                  slots, r2s, count);
  }
  return count;
}

// StepPass::clearRows() on whole groups of eight rows from `from`; returns
// the first row left.
__attribute__((target("avx2"))) int clearRowsWide(StepScratch& s, int from, int to) {
  const __m256i none = _mm256_set1_epi32(-1), eight = _mm256_set1_epi32(8);
  __m256i tail = _mm256_add_epi32(_mm256_set1_epi32(StepScratch::kHitCapacity + from),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  int i = from;
  for (; i + 8 <= to; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.ownCount + i), _mm256_setzero_si256());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.rowExact + i), _mm_setzero_si128());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.foreignChain + StepScratch::kHitCapacity + i),
                        none);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.foreignTail + i), tail);
    tail = _mm256_add_epi32(tail, eight);
  }
  return i;
}

bool wideScan() {
  // VARDELIX_STEP_LANES=4 keeps the four-lane mask, so the tests hold it to
  // the reference on machines that have eight.
  if (const char* lanes = std::getenv("VARDELIX_STEP_LANES"); lanes != nullptr && lanes[0] == '4')
    return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool wideLanes() {
  static const bool wide = wideScan();
  return wide;
}

// Whether any of words [from, to) has a bit set, eight at a time, then four.
__attribute__((target("avx2"))) inline bool anyBitWide(const std::uint64_t* words,
                                                       std::int64_t from, std::int64_t to) {
  __m256i any = _mm256_setzero_si256();
  std::int64_t k = from;
  for (; k + 8 <= to; k += 8)
    any = _mm256_or_si256(
        any, _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k + 4))));
  for (; k + 4 <= to; k += 4)
    any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k)));
  std::uint64_t rest = 0;
  for (; k < to; ++k) rest |= words[k];
  return !_mm256_testz_si256(any, any) || rest != 0;
}

// Which of four words have every bit set, as the low four bits.
__attribute__((target("avx2"))) inline unsigned fullWords(__m256i four) {
  return static_cast<unsigned>(
      _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(four, _mm256_set1_epi64x(-1)))));
}

// The first of words[k..end) that is not all ones, or end: eight at a time
// with wide lanes, then four; the words short of a whole four, one by one.
__attribute__((target("avx2"))) inline std::int64_t nextClearWordWide(const std::uint64_t* words,
                                                                      std::int64_t k,
                                                                      std::int64_t end) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  for (; k + 8 <= end; k += 8) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k + 4));
    if (!_mm256_testc_si256(_mm256_and_si256(low, high), ones))
      return k + __builtin_ctz(~(fullWords(low) | fullWords(high) << 4));
  }
  for (; k + 4 <= end; k += 4) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k));
    if (!_mm256_testc_si256(four, ones)) return k + __builtin_ctz(~fullWords(four));
  }
  return nextClearWord(words, k, end);
}
#else
#define VARDELIX_STEP_CLONES
#endif

}  // namespace

// The step's passes over one world, with what they share.
struct StepPass {
  World& w;
  StepScratch& s;
  int n;         // particles in use
  int filed;     // of them, in cell order
  float reach2;  // squared search distance
  float contact2;
  // Springs are worked out ahead only when threads share the search: on one
  // thread, handing them over costs more than evaluating them where they are
  // applied.
  bool springsAhead = false;

  // The team that shares the step's passes; none on one thread.
  StepThreads* team = nullptr;
  int shares = 1;          // members of the team, or one
  bool anyBody = false;    // some particle has a body
  bool anyMarked = false;  // some particle is a projectile's
  bool anyFixed = false;   // some particle is pinned
#if defined(VARDELIX_WIDE_SCAN)
  bool wide = wideLanes();  // eight lanes where the processor has them
#endif

  explicit StepPass(World& world)
      : w(world), s(world.stepScratch), n(std::clamp(world.particleCount, 0, kMaxParticles)) {}

  void share(StepThreads* threads) {
    team = threads;
    shares = threads != nullptr ? threads->members() : 1;
  }
  // A job on every member of the team, or as the one share on this thread.
  void onShares(StepThreads::Job job) {
    if (team != nullptr)
      team->run(job, this);
    else
      job(this, 0, 1);
  }
  // p into `cell`, out of the list of the cell it is filed under.
  void refileTo(Particle& p, const int cell[3]) {
    w.unlinkCell(p.cell, &p);
    p.cell[0] = cell[0];
    p.cell[1] = cell[1];
    p.cell[2] = cell[2];
    w.pushCell(p.cell, &p);
  }
  void stepHooks() {
    for (int b = 0; b < w.bodyCount && b < kMaxBodies; ++b)
      if (w.bodies[b] != nullptr) w.bodies[b]->stepHook(w);
  }
  VARDELIX_STEP_CLONES void take(int piece, int pieces);
  void clearRows(int from, int to);
  bool prepare();
  void sortRuns(int runs);
  VARDELIX_STEP_CLONES void findLowerBits();
  VARDELIX_STEP_CLONES void findGaps();
  void listSprings();
  void search(int member, int members);
  // What cellRuns found for the last cell, as the first slots of its own
  // cell, the one above it and each column's three cells.
  struct RunWindow {
    std::int32_t key = -1;
    int own = -1, next = -1;
    int column[4][3] = {};
    std::int32_t middle[4] = {};  // each column's cell level with it
    bool inGrid[4] = {};
  };
  bool cellRuns(std::int32_t key, const int cell[3], RunWindow& win, int from[5], int to[5]);
  // The box of cells the search takes its runs from; none when the cells
  // filed spread too wide for it.
  bool boxed = false;
  int boxRow = 0, boxColumn = 0;  // entries from one x to the next, one y to the next
  // The box's lowest and highest cell on each axis, past the grid where the
  // runs reach past it; fits: the box has room for them.
  int boxLow[3] = {}, boxHigh[3] = {};
  bool boxFits = false;
  void boundBox(int runs);
  // Each run's index at its cell's entry, -1 at the others.
  void placeRunsInBox(int runs) {
    // Locals: the stores may alias the box's bounds, which would be read
    // again after each.
    std::int32_t* const box = s.boxSlot;
    const std::int32_t* const keys = s.runKey;
    const int low[3] = {boxLow[0], boxLow[1], boxLow[2]};
    const int row = boxRow, column = boxColumn;
    std::fill(box, box + (boxHigh[0] - low[0] + 1) * row, -1);
    for (int r = 0; r < runs; ++r) {
      int cell[3];
      cellOfKey(keys[r], cell);
      box[(cell[0] - low[0]) * row + (cell[1] - low[1]) * column + (cell[2] - low[2])] = r;
    }
  }
  void sortRunsInBox(int runs);
  template <class Cell>
  bool eachBoxCell(int& at, Cell cell);
  bool layBox();
  bool walkBox();
  // From the box of `row` entries from one x to the next and `column` from
  // one y to the next; the scratch and the box's sizes are the caller's
  // locals, so the search keeps them where it has them. Inline, so each run
  // goes straight where it is taken.
  template <class Take>
  __attribute__((always_inline)) static void boxRuns(const StepScratch& s, int row, int column,
                                                     int a, Take take);
  // kCommon: the common step, built on its own so that nothing it cannot
  // meet is asked of each row: eight lanes, the box of cells, no row with a
  // bit at or below the diagonal, every row regular, no particle marked or
  // pinned.
  // kSolo: the step runs on this thread alone, so the search is member 0
  // of 1 and each of its buffers lies at a fixed place in the scratch.
  template <bool kCommon, bool kSolo = false>
  VARDELIX_STEP_CLONES void searchContacts(int member, int members);
  bool commonSearch() const;
  // Each member's cell in the search and the groups of the runs around it,
  // on lines of its own. Kept here rather than as locals of the search:
  // held in registers across a cell's rows, they crowd out what the row's
  // loops need, and more is moved to the stack and back than they save.
  struct alignas(64) SearchCell {
    std::int32_t key;
    RunGroups runs[5];
  };
  SearchCell searchCells[kMaxStepThreads] = {};
  // How far a share's hit lists are filled, and the row's reach.
  struct Filled {
    int used, foreignUsed;
    std::int32_t reach;
  };
  Filled meetEach(int member, int a, int found, Filled filled);
  VARDELIX_STEP_CLONES void searchSprings(int member, int piece);
  void linkForeign();
  void sweep();
  void applyContacts(Particle& p, int i);
  bool springsInOrder(Particle& p);
  void applySprings(Particle& p, int i);
  void scanInOrder(Particle& p);
  void refileAndMark(Particle& p, bool far);

  // Foreign entry k, found for `row`, onto the end of the row's chain.
  static void chainForeign(StepScratch& s, int row, int k) {
    s.foreignChain[s.foreignTail[row]] = k;
    s.foreignTail[row] = k;
    s.foreignChain[k] = -1;
  }
  // The start of a row's chain.
  static std::int32_t chainOf(const StepScratch& s, int row) {
    return s.foreignChain[StepScratch::kHitCapacity + row];
  }
  void markExact(int row) {
    std::atomic_ref<std::uint8_t>(s.rowExact[row]).store(1, std::memory_order_relaxed);
    std::atomic_ref<std::uint8_t>(s.anyExact).store(1, std::memory_order_relaxed);
  }
  // kWhole: one member takes every particle, so every row is its own.
  // kPinned: some particle is fixed, so each end's flags are asked.
  template <bool kWhole, bool kPinned>
  VARDELIX_STEP_CLONES void gather(int member, int members);
  bool landsNear(int i, const int cell[3]) const;
  void integrateOne(int i, int member);
#if defined(VARDELIX_WIDE_SCAN)
  void integrateWide(int member, int from, int to);
#endif
  static void putMotion(const StepScratch& s, Particle& p, int i, bool moves);
  void restoreStart();
  int walkRunCount = 0;
  bool walkShared(int runs);
  void countRuns(int member, int members);
  void layRuns(int member, int members);
  // Particle q into slot `at` of cell order, in cell `key`; kRanked: with
  // the slot as q's rank, for a search that finds runs through the ranks.
  template <bool kRanked = true>
  static void laySlot(StepScratch& s, int at, std::int32_t q, std::int32_t key) {
    if (kRanked) s.rank[q] = at;
    s.sortedIndex[at] = q;
    s.sortedKey[at] = key;
    s.sortedFlags[at] = s.flags[q];
    s.sortedX[at] = s.poolX[q];
    s.sortedY[at] = s.poolY[q];
    s.sortedZ[at] = s.poolZ[q];
    // An inactive particle meets nothing: no distance from it passes the
    // distance mask.
    if (!(s.flags[q] & StepScratch::kActive))
      s.sortedX[at] = std::numeric_limits<float>::quiet_NaN();
  }
  template <class Take>
  void eachOwnForeign(int member, Take take);
  void countLinks(int member, int members);
  void placeLinks(int member, int members);
  static void countJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->countRuns(member, members);
  }
  static void layJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->layRuns(member, members);
  }
  static void countLinksJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->countLinks(member, members);
  }
  static void placeLinksJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->placeLinks(member, members);
  }
  void commit();

  static void takeJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->take(member, members);
  }

  static void gatherJob(void* context, int member, int members) {
    StepPass* pass = static_cast<StepPass*>(context);
    if (pass->anyFixed)
      pass->gather<false, true>(member, members);
    else
      pass->gather<false, false>(member, members);
  }

  static void searchJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->search(member, members);
  }
};

// A piece of the particles in pool order: their flags, positions, links and
// cells, and the heads of the cell lists among them.
void StepPass::take(int piece, int pieces) {
  const int from = shareStart(n, piece, pieces), to = shareStart(n, piece + 1, pieces);
  // Locals: the stores below may alias anything, and members would be read
  // again after each.
  StepScratch& s = this->s;
  const World& w = this->w;
  // The unfiled are counted, being few: the rest are filed.
  int runs = from, unfiled = 0, springs = 0;
  bool bodies = false;
  std::uint8_t flagsSeen = 0;
  s.pieceStrict[piece] = 0;
  const BodyHooks* pushesOnly = nullptr;
  // Only with threads: the springs are worked out ahead, and the linking
  // goes by the share of the pool, of the team's, that each particle is in.
  const bool shared = team != nullptr;
  clearRows(from, to);
  for (int d = 0; shared && d < shares; ++d) {
    const int begin = std::max(from, shareStart(n, d, shares));
    const int end = std::min(to, shareStart(n, d + 1, shares));
    if (begin < end) std::fill(s.shareOf + begin, s.shareOf + end, static_cast<std::uint8_t>(d));
  }
  // The team's linking tells unfiled particles by their rank; alone, only
  // the filed ones' ranks are read, laid by the walk whose search reads
  // them.
  if (shared) std::fill(s.rank + from, s.rank + to, -1);
  // Only the team's gather asks how far a row's contacts reach.
  if (shared) std::fill(s.contactReach + from, s.contactReach + to, -1);
  for (int i = from; i < to; ++i) {
    const Particle& p = w.particles[i];
    if (p.body != nullptr) bodies = true;
    if (p.active && p.body != nullptr && p.body != pushesOnly) {
      if (!p.body->particleHookOnlyPushes()) {
        s.pieceStrict[piece] = 1;
        return;
      }
      pushesOnly = p.body;
    }
    s.flags[i] = static_cast<std::uint8_t>((p.active ? StepScratch::kActive : 0) |
                                           (p.fixed ? StepScratch::kFixed : 0) |
                                           (isMarked(p) ? StepScratch::kMarked : 0));
    flagsSeen |= s.flags[i];
    s.next[i] = p.nextInCell;
    if (shared) springs += std::clamp(p.springsAsFirstCount, 0, kSpringListCapacity);
#if defined(__SSE2__)
    // What the gather reads of the record, from the lines read here: four
    // floats at a time, the fourth lane cleared.
    const __m128 three = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 position = _mm_and_ps(_mm_loadu_ps(&p.position.x), three);
    _mm_store_ps(&s.points[i].at.x, position);
    // Each axis from the lanes rather than loaded again.
    _mm_store_ss(&s.poolX[i], position);
    _mm_store_ss(&s.poolY[i], _mm_shuffle_ps(position, position, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&s.poolZ[i], _mm_movehl_ps(position, position));
    const __m128 velocity = _mm_and_ps(_mm_loadu_ps(&p.velocity.x), three);
    const __m128 impulse = _mm_and_ps(_mm_loadu_ps(&p.impulse.x), three);
    _mm_store_ps(&s.points[i].v.x, velocity);
    _mm_store_ps(&s.points[i].i.x, impulse);
    _mm_store_ps(&s.startV[i].x, velocity);
    _mm_store_ps(&s.startI[i].x, impulse);
    const __m128 weights = _mm_loadu_ps(&p.mass);  // mass, velocity and impulse weights
    _mm_store_ps(&s.points[i].weights.x,
                 _mm_and_ps(_mm_shuffle_ps(weights, weights, _MM_SHUFFLE(3, 0, 2, 1)), three));
#else
    // What the gather reads of the record, from the lines read here.
    s.poolX[i] = p.position.x;
    s.poolY[i] = p.position.y;
    s.poolZ[i] = p.position.z;
    s.points[i].at = StepScratch::Lanes{p.position.x, p.position.y, p.position.z, 0.0f};
    s.points[i].v = StepScratch::Lanes{p.velocity.x, p.velocity.y, p.velocity.z, 0.0f};
    s.points[i].i = StepScratch::Lanes{p.impulse.x, p.impulse.y, p.impulse.z, 0.0f};
    s.startV[i] = s.points[i].v;
    s.startI[i] = s.points[i].i;
    s.points[i].weights = StepScratch::Lanes{p.velocityWeight, p.impulseWeight, p.mass, 0.0f};
#endif
    if (!cellInGrid(p.cell)) {
      s.cellKey[i] = -1;
      s.rowExact[i] = 1;
      ++unfiled;
      if (p.active && !p.fixed)
        std::atomic_ref<std::uint8_t>(s.anyExact).store(1, std::memory_order_relaxed);
      continue;
    }
    const std::int32_t key = static_cast<std::int32_t>(cellIndex(p.cell[0], p.cell[1], p.cell[2]));
    s.cellKey[i] = key;
    if (w.grid.head(key) == i) {
      s.runKey[runs] = key;
      s.runHead[runs] = i;
      ++runs;
    }
  }
  s.pieceSprings[piece] = springs;
  s.pieceRuns[piece] = runs - from;
  s.pieceFiled[piece] = to - from - unfiled;
  s.pieceBodies[piece] = bodies ? 1 : 0;
  s.pieceFlags[piece] = flagsSeen & (StepScratch::kMarked | StepScratch::kFixed);
}

// Rows [from, to) with no contacts of their own, none to be scanned live
// yet and, for the search on one thread, no chain yet: before the records,
// eight rows at a time where the lanes are there.
void StepPass::clearRows(int from, int to) {
  StepScratch& s = this->s;
  int i = from;
#if defined(VARDELIX_WIDE_SCAN)
  if (wide) i = clearRowsWide(s, from, to);
#endif
  for (; i < to; ++i) {
    s.ownCount[i] = 0;
    s.rowExact[i] = 0;
    s.foreignChain[StepScratch::kHitCapacity + i] = -1;
    s.foreignTail[i] = StepScratch::kHitCapacity + i;
  }
}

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

  s.anyExact = 0;
#if defined(VARDELIX_WIDE_SCAN)
  // The full mask's packing is not zero: a zero there is a scratch not yet
  // given the table.
  if (s.lanePacking[255] == 0) {
    std::copy(std::begin(kLanePacking.order), std::end(kLanePacking.order), s.lanePacking);
    for (int mask = 0; mask < 256; ++mask) s.laneCount[mask] = __builtin_popcount(mask);
    std::fill(s.insideLanes, s.insideLanes + kMaxParticles, -1);
  }
#endif
  const int pieces = team != nullptr ? StepScratch::kTakePiecesPerThread * shares : 1;
  if (team != nullptr)
    team->runPieces(&StepPass::takeJob, this, pieces);
  else
    take(0, 1);
  // Each piece's list heads, one after another: the sort orders them by
  // cell, and a cell has one head, so their order here does not matter.
  int runs = 0;
  filed = 0;
  anyBody = false;
  anyMarked = false;
  anyFixed = false;
  s.springPieces = pieces;
  for (int m = 0; m < shares; ++m)
    s.springClaims[m] = {shareStart(pieces, m, shares), shareStart(pieces, m + 1, shares)};
  std::int64_t springsAt = 0;
  for (int k = 0; k < pieces; ++k) {
    if (s.pieceStrict[k]) return false;
    s.pieceSpringsAt[k] = springsAt;
    springsAt += s.pieceSprings[k];
    const int from = shareStart(n, k, pieces);
    if (from != runs) {
      std::copy(s.runKey + from, s.runKey + from + s.pieceRuns[k], s.runKey + runs);
      std::copy(s.runHead + from, s.runHead + from + s.pieceRuns[k], s.runHead + runs);
    }
    runs += s.pieceRuns[k];
    filed += s.pieceFiled[k];
    if (s.pieceBodies[k]) anyBody = true;
    if (s.pieceFlags[k] & StepScratch::kMarked) anyMarked = true;
    if (s.pieceFlags[k] & StepScratch::kFixed) anyFixed = true;
  }
  boundBox(runs);
  findLowerBits();
  findGaps();
  if (team == nullptr && boxFits) return walkBox();
  if (boxFits)
    sortRunsInBox(runs);
  else
    sortRuns(runs);

  if (team != nullptr) return walkShared(runs) && layBox();
  // Each list from its head, in list order: exactly the order a scan walks
  // it. Only the copies above are read, so the walk stays out of the records.
  // No particle is met twice in a walk that passes: each cell has one head,
  // a particle of a cell's list is filed under that cell, and a list that
  // loops runs past the particles filed.
  StepScratch& s = this->s;  // a local, so the stores do not make it be read again
  int at = 0;
  for (int r = 0; r < runs; ++r) {
    const std::int32_t key = s.runKey[r];
    const int first = at;
    for (std::int32_t q = s.runHead[r]; q >= 0; q = s.next[q]) {
      if (q >= n || s.cellKey[q] != key || at >= filed) return false;
      laySlot(s, at++, q, key);
    }
    s.cellEnd[first] = at;
  }
  return at == filed && layBox();
}

// The box of cells around those filed: one further on x, one either way on
// y, one down and two up on z, as far as a row's runs reach (a run ends
// where the cell past its last begins).
void StepPass::boundBox(int runs) {
  boxFits = false;
  if (runs == 0) return;
  int low[3] = {kGridX, kGridY, kGridZ}, high[3] = {-1, -1, -1};
  for (int r = 0; r < runs; ++r) {
    int cell[3];
    cellOfKey(s.runKey[r], cell);
    for (int d = 0; d < 3; ++d) {
      low[d] = std::min(low[d], cell[d]);
      high[d] = std::max(high[d], cell[d]);
    }
  }
  boxLow[0] = low[0];
  boxHigh[0] = high[0] + 1;
  boxLow[1] = low[1] - 1;
  boxHigh[1] = high[1] + 1;
  boxLow[2] = low[2] - 1;
  boxHigh[2] = high[2] + 2;
  boxColumn = boxHigh[2] - boxLow[2] + 1;
  boxRow = (boxHigh[1] - boxLow[1] + 1) * boxColumn;
  boxFits = std::int64_t{boxHigh[0] - boxLow[0] + 1} * boxRow <= StepScratch::kBoxCells;
}

// The runs sorted by cell through the box: each cell's entry takes its run,
// and the entries are read in order.
void StepPass::sortRunsInBox(int runs) {
  StepScratch& s = this->s;
  const int cells = (boxHigh[0] - boxLow[0] + 1) * boxRow;
  const std::int32_t* const runAt = s.boxSlot;  // laid out again by layBox
  placeRunsInBox(runs);
  int to = 0;
  for (int e = 0; e < cells; ++e) {
    const std::int32_t r = runAt[e];
    if (r < 0) continue;
    s.runKeySwap[to] = s.runKey[r];
    s.runHeadSwap[to] = s.runHead[r];
    ++to;
  }
  std::copy(s.runKeySwap, s.runKeySwap + runs, s.runKey);
  std::copy(s.runHeadSwap, s.runHeadSwap + runs, s.runHead);
}

// Each cell of the box in cell order: `cell(e, key)` takes each in the grid
// (its entry and its key) and lays out its slots from `at` on, false to
// stop the step's search; every entry then holds `at` as it stood when its
// cell came. The entries of cells outside the grid (no particle is filed
// there) are only set.
template <class Cell>
bool StepPass::eachBoxCell(int& at, Cell cell) {
  const int x0 = boxLow[0], x1 = boxHigh[0], y0 = boxLow[1], y1 = boxHigh[1];
  const int z0 = boxLow[2], z1 = boxHigh[2];
  const int depth = boxColumn;
  // In the grid, z runs from zFrom to zTo.
  const int zFrom = std::max(z0, 0), zTo = std::min(z1, kGridZ - 1);
  std::int32_t* const box = s.boxSlot;
  int e = 0;
  for (int x = x0; x <= x1; ++x) {
    for (int y = y0; y <= y1; ++y) {
      if (x >= kGridX || y < 0 || y >= kGridY) {
        std::fill(box + e, box + e + depth, at);
        e += depth;
        continue;
      }
      for (int z = z0; z < zFrom; ++z) box[e++] = at;
      std::int32_t key = static_cast<std::int32_t>(cellIndex(x, y, zFrom));
      for (int z = zFrom; z <= zTo; ++z, ++key, ++e) {
        const int here = at;
        if (!cell(e, key)) return false;
        box[e] = here;
      }
      for (int z = zTo + 1; z <= z1; ++z) box[e++] = at;
    }
  }
  return true;
}

// The box laid out over the slots in cell order. False when an empty cell in
// it holds a list head: a scan there would walk the particles of another
// cell, so the step goes in order. The head of every cell with particles was
// checked by the walk.
bool StepPass::layBox() {
  boxed = false;
  if (!boxFits) return true;
  StepScratch& s = this->s;
  const std::int32_t* heads = w.grid.heads;
  s.sortedKey[filed] = -1;  // past the last slot: no cell
  int at = 0;
  const bool clean = eachBoxCell(at, [&](int e, std::int32_t key) {
    if (s.sortedKey[at] == key) {
      const int end = s.cellEnd[at];
      for (; at < end; ++at) s.slotBox[at] = e;
      return true;
    }
    return heads[key] == 0;
  });
  if (!clean) return false;
  boxed = at == filed;
  return true;
}

// On one thread, the sort of the lists and their walk in one: the cells of
// the box are taken in order and each list is walked from its head, with
// the walk's checks and the box's (so none is met twice). A head that names
// no particle taken as filed in its cell (none in use, or filed elsewhere)
// fails the first check, as a head with no list of that cell's behind it
// must. Its search takes every run from the box, so neither ranks nor the
// cells' ends are laid.
bool StepPass::walkBox() {
  boxed = false;
  StepScratch& s = this->s;
  const SpatialGrid& grid = w.grid;
  int at = 0;
  const bool clean = eachBoxCell(at, [&](int e, std::int32_t key) {
    std::int32_t q = grid.head(key);
    if (q == -1) return true;
    if (q < 0) return false;
    for (; q >= 0; q = s.next[q]) {
      if (q >= n || s.cellKey[q] != key || at >= filed) return false;
      s.slotBox[at] = e;
      laySlot<false>(s, at++, q, key);
    }
    return true;
  });
  boxed = clean && at == filed;
  return boxed;
}

// cellRuns from the box: each run's first slot and one past its last to
// take(run, from, to).
template <class Take>
inline void StepPass::boxRuns(const StepScratch& s, int row, int column, int a, Take take) {
  const std::int32_t* cell = s.boxSlot + s.slotBox[a];
  take(0, cell[0], cell[2]);
  const int columns[4] = {column, row - column, row, row + column};
  for (int c = 0; c < 4; ++c) take(c + 1, cell[columns[c] - 1], cell[columns[c] + 2]);
}

// The walk of prepare() on the team: each share of the lists is walked once
// to count and check it, then again to lay it out from where the lists
// before it end. Only a list that loops can be longer than the particles
// filed, and a particle filed under one cell can be in no other cell's list,
// so the lengths adding up to the particles filed is the check the single
// walk makes.
bool StepPass::walkShared(int runs) {
  walkRunCount = runs;
  team->run(&StepPass::countJob, this);
  int at = 0;
  for (int r = 0; r < runs; ++r) {
    const int length = s.runLength[r];
    if (length < 0) return false;
    s.runStart[r] = at;
    at += length;
    if (at > filed) return false;
  }
  if (at != filed) return false;
  team->run(&StepPass::layJob, this);
  return true;
}

void StepPass::countRuns(int member, int members) {
  const int from = shareStart(walkRunCount, member, members),
            to = shareStart(walkRunCount, member + 1, members);
  for (int r = from; r < to; ++r) {
    const std::int32_t key = s.runKey[r];
    int length = 0;
    for (std::int32_t q = s.runHead[r]; q >= 0; q = s.next[q]) {
      if (q >= n || s.cellKey[q] != key || length >= filed) {
        length = -1;
        break;
      }
      ++length;
    }
    s.runLength[r] = length;
  }
}

void StepPass::layRuns(int member, int members) {
  const int from = shareStart(walkRunCount, member, members),
            to = shareStart(walkRunCount, member + 1, members);
  for (int r = from; r < to; ++r) {
    const std::int32_t key = s.runKey[r];
    int at = s.runStart[r];
    const int first = at;
    for (std::int32_t q = s.runHead[r]; q >= 0; q = s.next[q]) laySlot(s, at++, q, key);
    s.cellEnd[first] = at;
  }
}

// Radix sort of the runs by cell, on each cell's offset from the lowest: two
// passes of up to 12 bits cover the grid's 24-bit cell indices, and the
// cells of a block of particles span far fewer, so its passes have fewer
// buckets to count through.
void StepPass::sortRuns(int runs) {
  static_assert(kGridCells <= (1 << 24) && StepScratch::kRadixBuckets == (1 << 12));
  if (runs < 2) return;
  std::int32_t* key = s.runKey;
  std::int32_t* head = s.runHead;
  std::int32_t* keyTo = s.runKeySwap;
  std::int32_t* headTo = s.runHeadSwap;
  std::int32_t lowest = key[0], highest = key[0];
  for (int r = 1; r < runs; ++r) {
    lowest = std::min(lowest, key[r]);
    highest = std::max(highest, key[r]);
  }
  const auto span = static_cast<std::uint32_t>(highest - lowest);
  const int bits = span == 0 ? 1 : 32 - __builtin_clz(span);
  const int passes = bits <= 12 ? 1 : 2;
  const int lowBits = passes == 1 ? bits : (bits + 1) / 2;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = pass * lowBits;
    const int buckets = 1 << (pass == 0 ? lowBits : bits - lowBits);
    const std::uint32_t digit = static_cast<std::uint32_t>(buckets) - 1;
    auto bucketOf = [&](std::int32_t k) {
      return (static_cast<std::uint32_t>(k - lowest) >> shift) & digit;
    };
    std::fill(s.buckets, s.buckets + buckets, 0);
    for (int r = 0; r < runs; ++r) ++s.buckets[bucketOf(key[r])];
    int sum = 0;
    for (int b = 0; b < buckets; ++b) {
      const int c = s.buckets[b];
      s.buckets[b] = sum;
      sum += c;
    }
    for (int r = 0; r < runs; ++r) {
      const int to = s.buckets[bucketOf(key[r])]++;
      keyTo[to] = key[r];
      headTo[to] = head[r];
    }
    std::swap(key, keyTo);
    std::swap(head, headTo);
  }
  // The runs go on from where they began.
  if (passes == 1) {
    std::copy(key, key + runs, s.runKey);
    std::copy(head, head + runs, s.runHead);
  }
}

// Which rows have a bit at or below the diagonal, kept while the table does
// not change: an ordinary row has none, and the search then reads only the
// bit of the earlier row of each pair.
void StepPass::findLowerBits() {
  const PairTable& t = w.pairTable;
  if (s.lowerChanges == t.changes && s.lowerRows >= n) return;
  std::uint8_t anyLower = 0;
  for (int r = 0; r < n; ++r) {
    // Bits r * kMaxParticles .. r * kMaxParticles + r.
    const std::int64_t at = std::int64_t{r} * kMaxParticles;
    const std::int64_t first = at >> 6, last = (at + r) >> 6;
    const std::uint64_t head = ~std::uint64_t{0} << (at & 63);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((at + r) & 63));
    std::uint64_t any;
    if (first == last) {
      any = t.words[first] & head & tail;
    } else {
      any = (t.words[first] & head) | (t.words[last] & tail);
#if defined(VARDELIX_WIDE_SCAN)
      if (wide) {
        if (anyBitWide(t.words, first + 1, last)) any = 1;
      } else
#endif
        for (std::int64_t k = first + 1; k < last; ++k) any |= t.words[k];
    }
    s.lower[r] = any != 0 ? 1 : 0;
    anyLower |= s.lower[r];
  }
  s.anyLower = anyLower;
  s.lowerChanges = t.changes;
  s.lowerRows = n;
}

// The few clear bits after the diagonal of each row, kept while the table
// and the number of particles do not change: the search then tells an
// ordinary pair's bit from a short list of the row's own rather than from
// the table, whose row lies far from every other.
void StepPass::findGaps() {
  static_assert(kMaxParticles < StepScratch::kNoColumn);
  const PairTable& t = w.pairTable;
  if (s.gapChanges == t.changes && s.gapRows == n) return;
  std::uint8_t allRegular = 1;
  for (int r = 0; r < n; ++r) {
    StepScratch::Gaps& g = s.gaps[r];
    std::fill(std::begin(g.column), std::end(g.column), StepScratch::kNoColumn);
    s.regular[r] = 1;
    if (r + 1 >= n) continue;
    // Bits r * kMaxParticles + r + 1 .. r * kMaxParticles + n - 1.
    const std::int64_t at = std::int64_t{r} * kMaxParticles;
    const std::int64_t first = at + r + 1, last = at + n - 1;
    const std::int64_t firstWord = first >> 6, lastWord = last >> 6;
    int found = 0;
    // The clear bits of word k that lie in the row, `clear`, into the list;
    // false once there are more than it keeps.
    auto list = [&](std::int64_t k, std::uint64_t clear) {
      for (; clear != 0; clear &= clear - 1) {
        if (found == StepScratch::kFewGaps) return false;
        g.column[found++] = static_cast<std::uint16_t>(k * 64 + __builtin_ctzll(clear) - at);
      }
      return true;
    };
    const std::uint64_t fromFirst = ~std::uint64_t{0} << (first & 63);
    const std::uint64_t toLast = ~std::uint64_t{0} >> (63 - (last & 63));
    bool few;
    if (firstWord == lastWord) {
      few = list(firstWord, ~t.words[firstWord] & fromFirst & toLast);
    } else {
      few = list(firstWord, ~t.words[firstWord] & fromFirst);
      // Most of a row is words with every bit set: between the first word
      // and the last, they are skipped.
      for (std::int64_t k = firstWord + 1; few; ++k) {
#if defined(VARDELIX_WIDE_SCAN)
        k = wide ? nextClearWordWide(t.words, k, lastWord) : nextClearWord(t.words, k, lastWord);
#else
        k = nextClearWord(t.words, k, lastWord);
#endif
        if (k == lastWord) break;
        few = list(k, ~t.words[k]);
      }
      if (few) few = list(lastWord, ~t.words[lastWord] & toLast);
    }
    if (!few) s.regular[r] = 0;
    allRegular &= s.regular[r];
  }
  s.allRegular = allRegular;
  s.gapChanges = t.changes;
  s.gapRows = n;
}

namespace {

// Row i's active springs, in list order, into the entries from `at` and
// short of `limit`; the end of those written, or none when the list holds a
// spring that cannot be worked out at the row's turn, or more than fit.
[[gnu::always_inline]] inline StepScratch::SpringEntry* listRow(
    const World& w, int i, int n, StepScratch::SpringEntry* at,
    const StepScratch::SpringEntry* limit) {
  const std::uintptr_t pool = reinterpret_cast<std::uintptr_t>(w.particles);
  const auto inUse = static_cast<std::uintptr_t>(n);
  const Particle& p = w.particles[i];
  Spring* const* list = p.springsAsFirst;
  for (Spring* const* end = list + std::min(p.springsAsFirstCount, kSpringListCapacity); list < end;
       ++list) {
    const Spring* sp = *list;
    if (sp == nullptr || !sp->active) continue;
    // Its first end not this particle (or none), its second not a later
    // particle in use (or none): the sweep evaluates it.
    const std::uintptr_t other =
        (reinterpret_cast<std::uintptr_t>(sp->second) - pool) / sizeof(Particle);
    if (sp->first != &p || other <= static_cast<std::uintptr_t>(i) || other >= inUse || at == limit)
      return nullptr;
    at->point = static_cast<std::uint32_t>(other * sizeof(StepScratch::Point));
    at->restLength = sp->restLength;
    at->breakLength = sp->breakLength;
    at->stiffness = sp->stiffness;
    at->impulseStiffness = sp->impulseStiffness;
    ++at;
  }
  return at;
}

}  // namespace

// The springs as the gather and the team's springs read them, listed again
// only after a spring or a list changed: read from their records, a row's
// springs cost a pointer and a line of the spring's own each, and the
// checks of its ends. After breaking alone, only the rows it noted are
// listed again, each in the room it had; what a row no longer fills meets
// the row's own point, and at length zero a spring does nothing. Lists that
// hold a spring that cannot be worked out at its row's turn, or more
// entries than there are springs (one listed twice), are not listed: one
// thread's step then goes to the sweep, and a team reads the records.
void StepPass::listSprings() {
  // Locals: the stores below may alias anything, and members would be read
  // again after each.
  StepScratch& s = this->s;
  const World& w = this->w;
  StepScratch::SpringEntry* const entries = s.springEntries;
  if (s.springListChanges == w.springChanges && s.springListRows == n) {
    if (s.springDropsSeen == w.springDrops) return;
    // Breaking only takes springs out, so each row it noted fits its room.
    bool fits = s.springsListed != 0 && w.springDrops - s.springDropsSeen <= World::kSpringDropLog;
    for (std::uint64_t k = s.springDropsSeen; fits && k < w.springDrops; ++k) {
      const int r = w.springDropRows[k % World::kSpringDropLog];
      if (r >= n) continue;
      StepScratch::SpringEntry* const room = entries + s.springRowEnd[r];
      StepScratch::SpringEntry* end =
          listRow(w, r, n, entries + (r == 0 ? 0 : s.springRowEnd[r - 1]), room);
      if (end == nullptr) {
        fits = false;
        break;
      }
      const auto self = static_cast<std::uint32_t>(r * sizeof(StepScratch::Point));
      for (; end < room; ++end)
        *end = {self, 0.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    }
    s.springDropsSeen = w.springDrops;
    if (fits) return;
  }
  s.springListChanges = w.springChanges;
  s.springListRows = n;
  s.springDropsSeen = w.springDrops;
  s.springsListed = 0;
  StepScratch::SpringEntry* entry = entries;
  for (int i = 0; i < n; ++i) {
    entry = listRow(w, i, n, entry, entries + kMaxSprings);
    if (entry == nullptr) return;
    s.springRowEnd[i] = static_cast<std::int32_t>(entry - entries);
  }
  s.springsListed = 1;
}

bool StepPass::commonSearch() const {
#if defined(VARDELIX_WIDE_SCAN)
  return wide && boxed && s.anyLower == 0 && s.allRegular != 0 && !anyMarked && !anyFixed;
#else
  return false;
#endif
}

void StepPass::search(int member, int members) {
  if (!commonSearch())
    searchContacts<false>(member, members);
  else if (team == nullptr)
    searchContacts<true, true>(0, 1);
  else
    searchContacts<true>(member, members);
  if (!springsAhead) return;
  // The springs in pieces: this member's own first, then those of members
  // still searching contacts.
  s.springsLive[member] = 0;
  for (int k = 0; k < members; ++k) {
    StepScratch::PieceClaim& c = s.springClaims[(member + k) % members];
    std::atomic_ref<std::int32_t> next(c.next);
    for (;;) {
      const int piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= c.end) break;
      searchSprings(member, piece);
    }
  }
}

// The later half of a cell's neighbourhood in cell order, as runs of slots:
// the cell itself with the cell after it along z, then the four columns of
// three cells after its own. Run 0 starts at the cell's first slot; the
// caller starts it after the scanning particle. False when a list head is
// filed elsewhere. The first slots of the cells looked at are kept in the
// window: from one cell to the next along z, only the cells one further up
// are new.
bool StepPass::cellRuns(std::int32_t key, const int cell[3], RunWindow& win, int from[5],
                        int to[5]) {
  const int cz = cell[2];
  const std::int32_t* heads = w.grid.heads;
  // A cell's first slot, or -1 when it is empty; -2 when its head belongs
  // elsewhere.
  auto firstSlot = [&](std::int32_t at) {
    const std::int32_t h = heads[at] - 1;
    if (h < 0) return -1;
    if (h >= n || s.cellKey[h] != at) return -2;
    return s.rank[h];
  };
  static constexpr int kColumns[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
  const bool above = cz + 1 < kGridZ;
  if (cz > 0 && key == win.key + 1) {
    // Up one along z in the same column: every cell but the top ones was
    // looked at for the cell below.
    win.own = win.next;
    win.next = above ? firstSlot(key + 1) : -1;
    for (int c = 0; c < 4; ++c) {
      int* column = win.column[c];
      column[0] = column[1];
      column[1] = column[2];
      column[2] = -1;
      const std::int32_t top = ++win.middle[c] + 1;
      if (above && win.inGrid[c]) column[2] = firstSlot(top);
    }
  } else {
    win.own = firstSlot(key);
    win.next = above ? firstSlot(key + 1) : -1;
    for (int c = 0; c < 4; ++c) {
      int* column = win.column[c];
      column[0] = column[1] = column[2] = -1;
      const int x = cell[0] + kColumns[c][0];
      const int y = cell[1] + kColumns[c][1];
      win.inGrid[c] = x >= 0 && x < kGridX && y >= 0 && y < kGridY;
      if (!win.inGrid[c]) continue;
      const std::int32_t middle = static_cast<std::int32_t>(cellIndex(x, y, cz));
      win.middle[c] = middle;
      if (cz > 0) column[0] = firstSlot(middle - 1);
      column[1] = firstSlot(middle);
      if (above) column[2] = firstSlot(middle + 1);
    }
  }
  win.key = key;
  if (win.own < 0) return false;
  from[0] = win.own;
  to[0] = s.cellEnd[win.own];
  if (win.next == -2) return false;
  if (win.next >= 0) to[0] = s.cellEnd[win.next];
  for (int c = 0; c < 4; ++c) {
    from[c + 1] = to[c + 1] = 0;
    const int* column = win.column[c];
    // The first occupied of the three cells from below, the last from above.
    int at = 0;
    while (at < 3 && column[at] == -1) ++at;
    if (at == 3) continue;
    const int first = column[at];
    if (first == -2) return false;
    int last = first;
    for (int top = 2; top > at; --top) {
      if (column[top] == -2) return false;
      if (column[top] >= 0) {
        last = column[top];
        break;
      }
    }
    from[c + 1] = first;
    to[c + 1] = s.cellEnd[last];
  }
  return true;
}

// The pairs within reach of the row in slot a one by one, when the table
// has bits at or below the diagonal or the row's hits might not fit.
StepPass::Filled StepPass::meetEach(int member, int a, int found, Filled filled) {
  int used = filled.used, foreignUsed = filled.foreignUsed;
  std::int32_t reach = filled.reach;
  StepScratch::Hit* hits = s.hits + std::int64_t{member} * StepScratch::kHitCapacity;
  StepScratch::Hit* foreign = s.foreign + std::int64_t{member} * StepScratch::kHitCapacity;
  std::int32_t* foreignRows = s.foreignRow + std::int64_t{member} * StepScratch::kHitCapacity;
  const PairTable& table = w.pairTable;
  auto bitSet = [&table](std::int64_t bit) { return pairBitSet(table, bit); };
  auto allowed = [&](int r, int c) { return afterDiagonal(s, table, r, c); };
  const float cd = w.contactDistance;
  const float stiffness = w.contactStiffness;
  auto force = [&](int other, int ra, int ro, float r2, StepScratch::Hit& h) {
    const bool marked = (s.sortedFlags[ra] | s.sortedFlags[ro]) & StepScratch::kMarked;
    contactHit(s.points[s.sortedIndex[ra]].at, s.points[s.sortedIndex[ro]].at, r2, marked, cd,
               stiffness, other, h);
  };
  const int ia = s.sortedIndex[a];
  const std::uint8_t fa = s.flags[ia];
  const bool lowerA = s.lower[ia] != 0;
  // Both bits of a pair within reach: the earlier particle's row meets the
  // later one, and a bit the other way is a contact with a fixed particle
  // or a scan that must run live.
  const std::int64_t rowA = std::int64_t{ia} * kMaxParticles;
  const bool aMoves = !(fa & StepScratch::kFixed);
  auto own = [&](int ib, int b, float r2) {
    if (used >= StepScratch::kHitCapacity) {
      markExact(ia);
      return;
    }
    force(ib, a, b, r2, hits[used++]);
    reach = std::max(reach, static_cast<std::int32_t>(ib));
  };
  auto other = [&](int ib, int b, float r2) {
    if (foreignUsed >= StepScratch::kHitCapacity) {
      markExact(ib);
      return;
    }
    if (team == nullptr)
      chainForeign(s, ib, foreignUsed);
    else
      foreignRows[foreignUsed] = ib;
    force(ia, b, a, r2, foreign[foreignUsed++]);
  };
  // A pair within reach: the earlier particle's row meets the later one,
  // and a bit the other way is a contact with a fixed particle or, towards
  // one that moves first, a scan that must run live.
  auto meet = [&](int b, float r2) {
    const int ib = s.sortedIndex[b];
    const std::uint8_t fb = s.sortedFlags[b];
    const std::int64_t rowB = std::int64_t{ib} * kMaxParticles;
    const bool bMoves = !(fb & StepScratch::kFixed);
    const bool touching = r2 < contact2;
    if (ia < ib) {
      if (touching && aMoves && bitSet(rowA + ib)) own(ib, b, r2);
      if (bMoves && s.lower[ib] && bitSet(rowB + ia)) {
        if (aMoves)
          markExact(ib);
        else if (touching)
          other(ib, b, r2);
      }
    } else {
      if (touching && bMoves && bitSet(rowB + ia)) other(ib, b, r2);
      if (aMoves && lowerA && bitSet(rowA + ib)) {
        if (bMoves)
          markExact(ia);
        else if (touching)
          own(ib, b, r2);
      }
    }
  };
  // No row has a bit at or below the diagonal and every pair is in
  // contact: only the earlier row's bit counts.
  auto meetInContact = [&](int b, float r2) {
    const int ib = s.sortedIndex[b];
    if (ia < ib) {
      if (aMoves && allowed(ia, ib)) own(ib, b, r2);
    } else {
      if (!(s.sortedFlags[b] & StepScratch::kFixed) && allowed(ib, ia)) other(ib, b, r2);
    }
  };
  const bool lowerAny = s.anyLower != 0;
  for (int c = 0; c < found; ++c) {
    if (lowerAny)
      meet(s.nearSlot[member][c], s.nearR2[member][c]);
    else
      meetInContact(s.nearSlot[member][c], s.nearR2[member][c]);
  }
  return {used, foreignUsed, reach};
}

// Each pair of particles in neighbouring cells is measured once, from the
// one earlier in cell order; the distance mask runs over contiguous runs of
// slots and the pair bits are read only for pairs within reach. A row's
// contacts with particles after it in cell order come in its own scan, in
// scan order; those with particles before it come from their scans, in the
// order of their slots: on one thread chained to it as they are found, on a
// team linked to it after the search.
template <bool kCommon, bool kSolo>
void StepPass::searchContacts(int member, int members) {
  if constexpr (kSolo) member = 0, members = 1;
  const int from = shareStart(filed, member, members), to = shareStart(filed, member + 1, members);
  // The scratch as a local: the hits are stored through a vector type,
  // which may alias anything, and the member would be read again after each.
  StepScratch& s = this->s;
  StepScratch::Hit* hits = s.hits + std::int64_t{member} * StepScratch::kHitCapacity;
  StepScratch::Hit* foreign = s.foreign + std::int64_t{member} * StepScratch::kHitCapacity;
  std::int32_t* foreignRows = s.foreignRow + std::int64_t{member} * StepScratch::kHitCapacity;
  int used = 0, foreignUsed = 0;
  const PairTable& table = w.pairTable;
  const float cd = w.contactDistance;
  const float stiffness = w.contactStiffness;
  const float* X = s.sortedX;
  const float* Y = s.sortedY;
  const float* Z = s.sortedZ;
  // Pairs out of contact matter only through a bit at or below the
  // diagonal: without one anywhere, the mask keeps only pairs in contact.
  const bool lowerAny = !kCommon && s.anyLower != 0;
  const float near2 = lowerAny ? reach2 : contact2;
  const bool everyRegular = kCommon || s.allRegular != 0;
  const bool inBox = kCommon || boxed;
#if defined(VARDELIX_WIDE_SCAN)
  const bool eight = kCommon || wide;
#endif
  std::int32_t& runsOf = searchCells[member].key;
  runsOf = -1;
  RunWindow window;
  int runFrom[5] = {}, runTo[5] = {};
  // The same as groups of eight: the four runs ahead are the cell's; the
  // first, the rest of the row's own cell, starts past the row.
  RunGroups* const groups = searchCells[member].runs;
  const std::int32_t* const insideEnd = s.insideLanes + kMaxParticles;
  const std::int32_t* const sortedIndex = s.sortedIndex;
  const std::uint8_t* const sortedFlags = s.sortedFlags;
  std::int32_t* const nearSlot = s.nearSlot[member];
  float* const nearR2 = s.nearR2[member];
  s.tangled[member] = 0;
  // One thread chains each row's contacts from the other side as it finds
  // them; a team links them after.
  const bool solo = kSolo || team == nullptr;
  const int row = boxRow, column = boxColumn;

  for (int a = from; a < to; ++a) {
    const int ia = s.sortedIndex[a];
    const std::uint8_t fa = s.flags[ia];
    if (!(fa & StepScratch::kActive)) {
      if (!solo) {
        s.slotOwnCount[a] = 0;
        s.slotReach[a] = -1;
      }
      continue;
    }
    const bool lowerA = lowerAny && s.lower[ia] != 0;
    if (!(fa & StepScratch::kFixed) && lowerA &&
        pairBitSet(table, std::int64_t{ia} * kMaxParticles + ia))
      markExact(ia);
    const std::int32_t key = s.sortedKey[a];
    if (key != runsOf) {
      runsOf = key;
      if (kCommon) {
        // Only the groups and the end of the row's own run are read.
        boxRuns(s, row, column, a, [&](int r, int first, int end) {
          if (r == 0)
            runTo[0] = end;
          else
            groups[r] = runGroups(first, end, insideEnd);
        });
      } else if (inBox) {
        boxRuns(s, row, column, a, [&](int r, int first, int end) {
          runFrom[r] = first;
          runTo[r] = end;
        });
      } else {
        int cell[3];
        cellOfKey(key, cell);
        if (!cellRuns(key, cell, window, runFrom, runTo)) {
          s.tangled[member] = 1;
          return;
        }
      }
      if (!kCommon)
        for (int r = 1; r < 5; ++r) groups[r] = runGroups(runFrom[r], runTo[r], insideEnd);
    }
    const int ownFrom = used;
    const float px = X[a], py = Y[a], pz = Z[a];
    std::int32_t reach = -1;  // the highest pool index of the row's own hits, for a team
    runFrom[0] = a + 1;
    groups[0] = runGroups(a + 1, runTo[0], insideEnd);
    // Made for each call, so the inline one keeps its fields in registers.
    auto query = [&] {
      return NearQuery{X, Y, Z, runFrom, runTo, 5, px, py, pz, near2, &s, groups};
    };
#if defined(VARDELIX_WIDE_SCAN)
    const int found = kCommon ? nearSlotsWide<true>(query(), sortedIndex, nearSlot, nearR2)
                      : eight ? nearSlotsWide<false>(query(), nullptr, nearSlot, nearR2)
                              : nearSlots(query(), nearSlot, nearR2);
#else
    const int found = nearSlots(query(), nearSlot, nearR2);
#endif
    if (lowerAny || used + foreignUsed + found > StepScratch::kHitCapacity) {
      // The common step listed pool indices; the rows that may not fit take slots.
      if (kCommon) nearSlotsWide<false>(query(), nullptr, nearSlot, nearR2);
      const Filled filled = meetEach(member, a, found, {used, foreignUsed, reach});
      used = filled.used;
      foreignUsed = filled.foreignUsed;
      reach = filled.reach;
    } else {
      // meetInContact with room for every pair, its state in registers; with
      // every row regular, no row's bits need be read.
      auto meetAll = [&](auto everyRowRegular, auto someMarked, auto somePinned) {
        int mine = used, others = foreignUsed;
        StepScratch::Hit* __restrict ownHits = hits;
        StepScratch::Hit* __restrict otherHits = foreign;
        std::int32_t* __restrict otherRows = foreignRows;
        const bool aMoves = !somePinned || !(fa & StepScratch::kFixed);
        const StepScratch::Lanes at = s.points[ia].at;
        const std::uint8_t marked = s.sortedFlags[a] & StepScratch::kMarked;
        auto bit = [&](int r, int c) {
          if constexpr (decltype(everyRowRegular)::value)
            return notAGap(s, r, c);
          else
            return afterDiagonal(s, table, r, c);
        };
        for (int c = 0; c < found; ++c) {
          const int b = nearSlot[c];
          // The common step listed each slot's pool index.
          const int ib = kCommon ? b : sortedIndex[b];
          // Taken only for a contact: the other's position as one group of lanes.
          auto bAt = [&] { return s.points[ib].at; };
          if (ia < ib) {
            if (aMoves && bit(ia, ib)) {
              const bool either = someMarked && ((marked | sortedFlags[b]) & StepScratch::kMarked);
              contactHit(at, bAt(), nearR2[c], either, cd, stiffness, ib, ownHits[mine++]);
              if (!solo) reach = std::max(reach, static_cast<std::int32_t>(ib));
            }
          } else if ((!somePinned || !(sortedFlags[b] & StepScratch::kFixed)) && bit(ib, ia)) {
            if (solo)
              chainForeign(s, ib, others);
            else
              otherRows[others] = ib;
            const bool either = someMarked && ((marked | sortedFlags[b]) & StepScratch::kMarked);
            contactHit(bAt(), at, nearR2[c], either, cd, stiffness, ia, otherHits[others++]);
          }
        }
        used = mine;
        foreignUsed = others;
      };
      // Built for the common steps: every row regular, and no particle marked
      // or none pinned either, so those questions are not asked.
      if (kCommon)
        meetAll(std::true_type{}, std::false_type{}, std::false_type{});
      else if (!everyRegular)
        meetAll(std::false_type{}, std::true_type{}, std::true_type{});
      else if (anyMarked)
        meetAll(std::true_type{}, std::true_type{}, std::true_type{});
      else if (anyFixed)
        meetAll(std::true_type{}, std::false_type{}, std::true_type{});
      else
        meetAll(std::true_type{}, std::false_type{}, std::false_type{});
    }
    const auto ownBegin =
        static_cast<std::int32_t>(std::int64_t{member} * StepScratch::kHitCapacity + ownFrom);
    if (!solo) {
      s.slotOwnBegin[a] = ownBegin;
      s.slotOwnCount[a] = used - ownFrom;
      s.slotReach[a] = reach;
    } else {
      s.ownBegin[ia] = ownBegin;
      s.ownCount[ia] = used - ownFrom;
    }
  }
  s.foreignCount[member] = foreignUsed;
  if (solo) return;
  // With threads, grouped by the share of the pool their rows are in, each
  // group in order: each share then links only its own.
  int counts[kMaxStepThreads] = {};
  for (int k = 0; k < foreignUsed; ++k) ++counts[s.shareOf[foreignRows[k]]];
  std::int32_t* const grouped = s.foreignByShare + std::int64_t{member} * StepScratch::kHitCapacity;
  int at = 0;
  for (int d = 0; d < members; ++d) {
    s.shareGroup[member][d][0] = at;
    at += counts[d];
    counts[d] = s.shareGroup[member][d][0];
  }
  for (int k = 0; k < foreignUsed; ++k) grouped[counts[s.shareOf[foreignRows[k]]]++] = k;
  for (int d = 0; d < members; ++d) s.shareGroup[member][d][1] = counts[d];
}

// The spring forces of a piece of the rows in pool order, in list order. A
// row whose list holds a spring that cannot be worked out ahead (its first
// end is another particle, its second end comes earlier, it breaks) has its
// springs evaluated live. Member `member` works it out.
void StepPass::searchSprings(int member, int piece) {
  const int pieces = s.springPieces;
  const int from = shareStart(n, piece, pieces), to = shareStart(n, piece + 1, pieces);
  // The piece's hits in a stretch of their own, as long as its lists; past
  // the buffer, rows are evaluated live.
  constexpr std::int64_t kHitRoom = std::int64_t{kMaxStepThreads} * kMaxSprings;
  const std::int64_t base = std::min(s.pieceSpringsAt[piece], kHitRoom);
  const int room = static_cast<int>(std::min<std::int64_t>(
      {std::int64_t{s.pieceSprings[piece]}, kHitRoom - base, std::int64_t{kMaxSprings}}));
  StepScratch::SpringHit* out = s.springHits + base;
  StepScratch::SpringInputs& in = s.springInputs[member];
  int used = 0;
  float* __restrict dxs = in.dx;
  float* __restrict dys = in.dy;
  float* __restrict dzs = in.dz;
  float* __restrict rests = in.rest;
  float* __restrict limits = in.limit;
  float* __restrict stiffs = in.stiffness;
  float* __restrict impulseStiffs = in.impulseStiffness;
  std::int32_t* __restrict rows = in.row;
  StepScratch::SpringHit* __restrict hits = out;
  const float* __restrict px = s.poolX;
  const float* __restrict py = s.poolY;
  const float* __restrict pz = s.poolZ;
  const std::uint8_t* __restrict flags = s.flags;
  // Row i's springs are hits begin .. used, or none when it runs live.
  auto endRow = [&](int i, int begin, bool live, std::int32_t reach) {
    s.springLive[i] = live ? 1 : 0;
    s.springReach[i] = reach;
    if (live) s.springsLive[member] = 1;
    s.springBegin[i] = static_cast<std::int32_t>(base + begin);
    s.springCount[i] = live ? 0 : used - begin;
  };
#if defined(__SSE2__)
  if (s.springsListed != 0) {
    // From the lists, each spring as one group of lanes as one thread's
    // gather works it out, its force times each stiffness stored whole; a
    // spring at rest moves neither end and is left out.
    const char* const points = reinterpret_cast<const char*>(s.points);
    const StepScratch::SpringEntry* entry =
        s.springEntries + (from == 0 ? 0 : s.springRowEnd[from - 1]);
    for (int i = from; i < to; ++i) {
      const int begin = used;
      bool live = false;
      std::int32_t reach = -1;
      const std::uint32_t movesFirst =
          (flags[i] & StepScratch::kFixed) ? 0 : StepScratch::kMovesFirst;
      const __m128 at = _mm_load_ps(&s.points[i].at.x);
      const StepScratch::SpringEntry* const end = s.springEntries + s.springRowEnd[i];
      for (; entry < end; ++entry) {
        const SpringSpan span = springSpan(at, points, *entry);
        const float length = _mm_cvtss_f32(span.root);
        if (length > entry->breakLength || used >= room) {
          live = true;
          break;
        }
        if (!(length > 0.0f) || !(length < std::numeric_limits<float>::infinity())) continue;
        const __m128 f = springForce(span, *entry);
        const int q = static_cast<int>(entry->point / sizeof(StepScratch::Point));
        reach = q > reach ? q : reach;
        StepScratch::SpringHit& h = hits[used++];
        _mm_store_ps(&h.vx, _mm_mul_ps(f, _mm_set1_ps(entry->stiffness)));
        _mm_store_ps(&h.ix, _mm_mul_ps(f, _mm_set1_ps(entry->impulseStiffness)));
        h.other = q;
        h.ends = movesFirst | ((flags[q] & StepScratch::kFixed) ? 0 : StepScratch::kMovesSecond);
      }
      entry = end;
      endRow(i, begin, live, reach);
    }
    return;
  }
#endif
  const Particle* const particles = w.particles;
  // What each spring needs, in list order; a spring at rest gets an entry
  // that moves neither end.
  for (int i = from; i < to; ++i) {
    const Particle& p = particles[i];
    const int count = std::min(p.springsAsFirstCount, kSpringListCapacity);
    Spring* const* list = p.springsAsFirst;
    const int begin = used;
    bool live = false;
    std::int32_t reach = -1;
    const std::uint32_t movesFirst =
        (flags[i] & StepScratch::kFixed) ? 0 : StepScratch::kMovesFirst;
    const float x = px[i], y = py[i], z = pz[i];
    for (int k = 0; k < count; ++k) {
      const Spring* sp = list[k];
      if (sp == nullptr || !sp->active) continue;
      const Particle* first = sp->first;
      const Particle* second = sp->second;
      if (first == nullptr || second == nullptr) continue;
      const std::ptrdiff_t other = second - particles;
      if (first != &p || other <= i || other >= n || used >= room) {
        live = true;
        break;
      }
      const int q = static_cast<int>(other);
      reach = q > reach ? q : reach;
      dxs[used] = x - px[q];
      dys[used] = y - py[q];
      dzs[used] = z - pz[q];
      rests[used] = sp->restLength;
      limits[used] = sp->breakLength;
      stiffs[used] = sp->stiffness;
      impulseStiffs[used] = sp->impulseStiffness;
      rows[used] = i;
      hits[used].other = q;
      hits[used].ends =
          movesFirst | ((flags[q] & StepScratch::kFixed) ? 0 : StepScratch::kMovesSecond);
      ++used;
    }
    endRow(i, begin, live, reach);
  }
  // The forces, four springs at a time; a spring that breaks sends its row
  // down the exact path.
  for (int k = 0; k < used; k += 4) {
    alignas(16) float r[6][4];
    int breaks = 0, pulls = 0;
#if defined(__SSE2__)
    const __m128 dx = _mm_loadu_ps(in.dx + k), dy = _mm_loadu_ps(in.dy + k),
                 dz = _mm_loadu_ps(in.dz + k);
    const __m128 length = _mm_sqrt_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    const __m128 breaking = _mm_cmpgt_ps(length, _mm_loadu_ps(in.limit + k));
    const __m128 usable =
        _mm_and_ps(_mm_cmpgt_ps(length, _mm_setzero_ps()),
                   _mm_cmplt_ps(length, _mm_set1_ps(std::numeric_limits<float>::infinity())));
    breaks = _mm_movemask_ps(breaking);
    pulls = _mm_movemask_ps(_mm_andnot_ps(breaking, usable));
    const __m128 deviation = _mm_sub_ps(_mm_loadu_ps(in.rest + k), length);
    const __m128 fx = _mm_mul_ps(_mm_div_ps(dx, length), deviation);
    const __m128 fy = _mm_mul_ps(_mm_div_ps(dy, length), deviation);
    const __m128 fz = _mm_mul_ps(_mm_div_ps(dz, length), deviation);
    const __m128 st = _mm_loadu_ps(in.stiffness + k);
    const __m128 ist = _mm_loadu_ps(in.impulseStiffness + k);
    _mm_store_ps(r[0], _mm_mul_ps(fx, st));
    _mm_store_ps(r[1], _mm_mul_ps(fy, st));
    _mm_store_ps(r[2], _mm_mul_ps(fz, st));
    _mm_store_ps(r[3], _mm_mul_ps(fx, ist));
    _mm_store_ps(r[4], _mm_mul_ps(fy, ist));
    _mm_store_ps(r[5], _mm_mul_ps(fz, ist));
#endif
    const int lanes = std::min(4, used - k);
    for (int l = 0; l < lanes; ++l) {
      StepScratch::SpringHit& h = out[k + l];
#if !defined(__SSE2__)
      float fx = 0.0f, fy = 0.0f, fz = 0.0f;
      Spring probe;
      probe.restLength = in.rest[k + l];
      probe.breakLength = in.limit[k + l];
      const std::uint8_t kind =
          springPull(probe, in.dx[k + l], in.dy[k + l], in.dz[k + l], fx, fy, fz);
      if (kind == StepScratch::kBreaks) breaks |= 1 << l;
      if (kind == StepScratch::kPulls) pulls |= 1 << l;
      r[0][l] = fx * in.stiffness[k + l];
      r[1][l] = fy * in.stiffness[k + l];
      r[2][l] = fz * in.stiffness[k + l];
      r[3][l] = fx * in.impulseStiffness[k + l];
      r[4][l] = fy * in.impulseStiffness[k + l];
      r[5][l] = fz * in.impulseStiffness[k + l];
#endif
      if ((breaks >> l) & 1) {
        s.springLive[in.row[k + l]] = 1;
        s.springCount[in.row[k + l]] = 0;
        s.springsLive[member] = 1;
      }
      if (!((pulls >> l) & 1)) h.ends = 0;
      h.vx = r[0][l];
      h.vy = r[1][l];
      h.vz = r[2][l];
      h.ix = r[3][l];
      h.iy = r[4][l];
      h.iz = r[5][l];
    }
  }
}

// Calls take(entry, row) for each contact found from the other side whose
// row is in share `member`, in the order of their scanners.
template <class Take>
void StepPass::eachOwnForeign(int member, Take take) {
  for (int m = 0; m < shares; ++m) {
    const std::int64_t base = std::int64_t{m} * StepScratch::kHitCapacity;
    if (team == nullptr) {
      for (int k = 0; k < s.foreignCount[m]; ++k) take(base + k, s.foreignRow[base + k]);
      continue;
    }
    const std::int32_t* grouped = s.foreignByShare + base;
    for (int j = s.shareGroup[m][member][0]; j < s.shareGroup[m][member][1]; ++j)
      take(base + grouped[j], s.foreignRow[base + grouped[j]]);
  }
}

// Each row's contacts found from the other side, in the order of their
// scanners: by thread, and in each thread by slot. A share of the rows
// counts its own among every thread's contacts, then, from where the shares
// before it end, lists them by row in that order; each share writes only
// its own rows and its own stretch of the list.
void StepPass::countLinks(int member, int members) {
  const int from = shareStart(n, member, members), to = shareStart(n, member + 1, members);
  if (team != nullptr) {
    for (int i = from; i < to; ++i) {
      const std::int32_t r = s.rank[i];
      if (r < 0) continue;  // unfiled: none, as taken
      s.ownBegin[i] = s.slotOwnBegin[r];
      s.ownCount[i] = s.slotOwnCount[r];
      s.contactReach[i] = s.slotReach[r];
    }
  }
  std::fill(s.earlyCount + from, s.earlyCount + to, 0);
  int total = 0;
  eachOwnForeign(member, [&](std::int64_t g, std::int32_t row) {
    s.contactReach[row] = std::max(s.contactReach[row], s.foreign[g].other);
    ++s.earlyCount[row];
    ++total;
  });
  s.shareLinked[member] = total;
}

void StepPass::placeLinks(int member, int members) {
  const int from = shareStart(n, member, members), to = shareStart(n, member + 1, members);
  std::int32_t at = s.linkedFrom[member];
  for (int i = from; i < to; ++i) {
    s.earlyBegin[i] = at;
    s.earlyFill[i] = at;
    at += s.earlyCount[i];
  }
  eachOwnForeign(member, [&](std::int64_t g, std::int32_t row) {
    s.linked[s.earlyFill[row]++] = static_cast<std::int32_t>(g);
  });
}

void StepPass::linkForeign() {
  // One thread chains each row's contacts from the other side instead of
  // listing their rows, since its gather follows the chains: the rows, from
  // the chains, for the linking.
  if (team == nullptr)
    for (int i = 0; i < n; ++i)
      for (std::int32_t k = chainOf(s, i); k >= 0; k = s.foreignChain[k]) s.foreignRow[k] = i;
  onShares(&StepPass::countLinksJob);
  std::int32_t at = 0;
  for (int m = 0; m < shares; ++m) {
    s.linkedFrom[m] = at;
    at += s.shareLinked[m];
  }
  onShares(&StepPass::placeLinksJob);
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

// Refiles p; if it came into another cell or moved far, every later row
// around its cell whose bit meets p scans live, since the search did not see
// p there.
void StepPass::refileAndMark(Particle& p, bool far) {
  const int before[3] = {p.cell[0], p.cell[1], p.cell[2]};
  w.refile(&p);
  if (!far && p.cell[0] == before[0] && p.cell[1] == before[1] && p.cell[2] == before[2]) return;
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
  for (std::int32_t k = s.earlyBegin[i], end = k + s.earlyCount[i]; k < end; ++k)
    apply(s.foreign[s.linked[k]]);
  const StepScratch::Hit* hit = s.hits + s.ownBegin[i];
  for (int k = 0; k < s.ownCount[i]; ++k) apply(hit[k]);
  p.velocity = Vec3{vx, vy, vz};
  p.impulse = Vec3{ix, iy, iz};
}

// The row's springs evaluated at its turn, as written, four at a time: their
// forces read positions only, which no spring changes, so the lengths of the
// next four are worked out together and applied one by one in list order. A
// break changes lists; the loop then takes up again after the broken entry,
// with the count read anew (the list's last entry moved into the freed slot
// is evaluated next step). True when one broke.
bool StepPass::springsInOrder(Particle& p) {
  bool broke = false;
  int k = 0;
  for (;;) {
    const int count = std::min(p.springsAsFirstCount, kSpringListCapacity);
    Spring* lane[4];
    int entry[4];
    alignas(16) float ax[4] = {}, ay[4] = {}, az[4] = {}, bx[4] = {}, by[4] = {}, bz[4] = {};
    alignas(16) float rest[4] = {}, limit[4] = {}, stiffness[4] = {}, impulseStiffness[4] = {};
    int lanes = 0;
    int j = k;
    for (; j < count && lanes < 4; ++j) {
      Spring* sp = p.springsAsFirst[j];
      if (sp == nullptr || !sp->active || sp->first == nullptr || sp->second == nullptr) continue;
      lane[lanes] = sp;
      entry[lanes] = j;
      ax[lanes] = sp->first->position.x;
      ay[lanes] = sp->first->position.y;
      az[lanes] = sp->first->position.z;
      bx[lanes] = sp->second->position.x;
      by[lanes] = sp->second->position.y;
      bz[lanes] = sp->second->position.z;
      rest[lanes] = sp->restLength;
      limit[lanes] = sp->breakLength;
      stiffness[lanes] = sp->stiffness;
      impulseStiffness[lanes] = sp->impulseStiffness;
      ++lanes;
    }
    if (lanes == 0) break;
    alignas(16) float vx[4], vy[4], vz[4], ix[4], iy[4], iz[4];
    int breaks = 0, pulls = 0;
#if defined(__SSE2__)
    {
      const __m128 dx = _mm_sub_ps(_mm_load_ps(ax), _mm_load_ps(bx));
      const __m128 dy = _mm_sub_ps(_mm_load_ps(ay), _mm_load_ps(by));
      const __m128 dz = _mm_sub_ps(_mm_load_ps(az), _mm_load_ps(bz));
      const __m128 length = _mm_sqrt_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
      const __m128 breaking = _mm_cmpgt_ps(length, _mm_load_ps(limit));
      // Above zero and below infinity: a length that is neither zero nor NaN
      // nor infinite.
      const __m128 usable =
          _mm_and_ps(_mm_cmpgt_ps(length, _mm_setzero_ps()),
                     _mm_cmplt_ps(length, _mm_set1_ps(std::numeric_limits<float>::infinity())));
      breaks = _mm_movemask_ps(breaking);
      pulls = _mm_movemask_ps(_mm_andnot_ps(breaking, usable));
      const __m128 deviation = _mm_sub_ps(_mm_load_ps(rest), length);
      const __m128 fx = _mm_mul_ps(_mm_div_ps(dx, length), deviation);
      const __m128 fy = _mm_mul_ps(_mm_div_ps(dy, length), deviation);
      const __m128 fz = _mm_mul_ps(_mm_div_ps(dz, length), deviation);
      const __m128 st = _mm_load_ps(stiffness);
      const __m128 ist = _mm_load_ps(impulseStiffness);
      _mm_store_ps(vx, _mm_mul_ps(fx, st));
      _mm_store_ps(vy, _mm_mul_ps(fy, st));
      _mm_store_ps(vz, _mm_mul_ps(fz, st));
      _mm_store_ps(ix, _mm_mul_ps(fx, ist));
      _mm_store_ps(iy, _mm_mul_ps(fy, ist));
      _mm_store_ps(iz, _mm_mul_ps(fz, ist));
    }
#else
    for (int l = 0; l < lanes; ++l) {
      float fx = 0.0f, fy = 0.0f, fz = 0.0f;
      const std::uint8_t kind = springPull(*lane[l], fx, fy, fz);
      if (kind == StepScratch::kBreaks) breaks |= 1 << l;
      if (kind == StepScratch::kPulls) pulls |= 1 << l;
      vx[l] = fx * stiffness[l];
      vy[l] = fy * stiffness[l];
      vz[l] = fz * stiffness[l];
      ix[l] = fx * impulseStiffness[l];
      iy[l] = fy * impulseStiffness[l];
      iz[l] = fz * impulseStiffness[l];
    }
#endif
    bool restart = false;
    for (int l = 0; l < lanes; ++l) {
      if ((breaks >> l) & 1) {
        w.breakSpring(lane[l]);
        broke = true;
        k = entry[l] + 1;
        restart = true;
        break;
      }
      if (!((pulls >> l) & 1)) continue;
      Particle* a = lane[l]->first;
      Particle* b = lane[l]->second;
      if (!a->fixed) {
        a->velocity.x += vx[l];
        a->velocity.y += vy[l];
        a->velocity.z += vz[l];
        a->impulse.x += ix[l];
        a->impulse.y += iy[l];
        a->impulse.z += iz[l];
      }
      if (!b->fixed) {
        b->velocity.x -= vx[l];
        b->velocity.y -= vy[l];
        b->velocity.z -= vz[l];
        b->impulse.x -= ix[l];
        b->impulse.y -= iy[l];
        b->impulse.z -= iz[l];
      }
    }
    if (!restart) k = j;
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
  bool broke = false;  // a spring broke: later lists may have changed
  for (int i = 0; i < n; ++i) {
    Particle& p = w.particles[i];
    if (p.active && !p.fixed) {
      if (s.rowExact[i])
        scanInOrder(p);
      else
        applyContacts(p, i);
    }
    if (!springsAhead || s.springLive[i] || broke) {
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
        refileAndMark(p, travel > kSafeMove);
      }
      if (p.body != nullptr) p.body->particleHook(w, p);
    }
  }
  stepHooks();
}

// The sweep of a step in which every force was worked out ahead and nothing
// is added to a particle after its own turn: each particle's sums then take
// the forces of the rows before it in pool order and its own, and it is
// integrated; no particle's result depends on another's integration. Member
// m works out a share of the particles in pool order, reading every earlier
// row's forces and taking those on its own particles, into the end state.
template <bool kWhole, bool kPinned>
void StepPass::gather(int member, int members) {
  if constexpr (kWhole) member = 0, members = 1;
  const int from = shareStart(n, member, members), to = shareStart(n, member + 1, members);
  // The scratch as a local: the sums are stored through a vector type, which
  // may alias anything, and the member would be read again after each store.
  StepScratch& s = this->s;
  s.mustSweep[member] = 0;
  s.refiledEnd[member] = from;
  // Springs are worked out ahead only by a team.
  const bool ahead = !kWhole && springsAhead;
#if defined(VARDELIX_WIDE_SCAN)
  const bool eight = wide;
#endif
#if !defined(__SSE2__)
  const World& w = this->w;
  const int particlesInUse = n;
#else
  // One thread reads the springs from their lists (listSprings).
  const StepScratch::SpringEntry* entry = s.springEntries;
  // The lanes of a force, its fourth (an index) cleared.
  const __m128 three = opaque(_mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
  auto lanes = [three](const void* at) {
    return _mm_and_ps(_mm_load_ps(static_cast<const float*>(at)), three);
  };
  // A sum less a force is the sum plus the force negated, exactly: the
  // second end takes the negated force in one addition from memory.
  const __m128 sign = opaque(_mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, 0)));
  auto negated = [sign](__m128 f) { return _mm_xor_ps(f, sign); };
  auto add = [](StepScratch::Lanes& to, __m128 f) {
    _mm_store_ps(&to.x, _mm_add_ps(f, _mm_load_ps(&to.x)));
  };
  // Both end sums from one address, the particle's line.
  char* const points = reinterpret_cast<char*>(s.points);
  auto addAtByte = [points, add](std::size_t at, __m128 fv, __m128 fi) {
    auto* to = reinterpret_cast<StepScratch::Point*>(points + at);
    add(to->v, fv);
    add(to->i, fi);
  };
  auto addAt = [addAtByte](std::size_t q, __m128 fv, __m128 fi) {
    addAtByte(q * sizeof(StepScratch::Point), fv, fi);
  };
#endif
  for (int i = 0; i < to; ++i) {
    const bool mine = kWhole || i >= from;
    if (!mine && std::max(s.contactReach[i], ahead ? s.springReach[i] : -1) < from) continue;
#if defined(__SSE2__)
    __m128 v = mine ? _mm_load_ps(&s.points[i].v.x) : _mm_setzero_ps();
    __m128 imp = mine ? _mm_load_ps(&s.points[i].i.x) : _mm_setzero_ps();
    auto contact = [&](const StepScratch::Hit& h) {
      const __m128 f = lanes(&h);
      if (mine) {
        v = _mm_add_ps(v, f);
        imp = _mm_add_ps(imp, f);
      }
      const int q = h.other;
      if ((kWhole || (q >= from && q < to)) && (!kPinned || !(s.flags[q] & StepScratch::kFixed))) {
        const __m128 n = negated(f);
        addAt(static_cast<std::size_t>(q), n, n);
      }
    };
#else
    StepScratch::Lanes v{}, imp{};
    if (mine) v = s.points[i].v, imp = s.points[i].i;
    auto contact = [&](const StepScratch::Hit& h) {
      if (mine) {
        v.x += h.fx, v.y += h.fy, v.z += h.fz;
        imp.x += h.fx, imp.y += h.fy, imp.z += h.fz;
      }
      const int q = h.other;
      if ((kWhole || (q >= from && q < to)) && (!kPinned || !(s.flags[q] & StepScratch::kFixed))) {
        StepScratch::Lanes& qv = s.points[q].v;
        StepScratch::Lanes& qi = s.points[q].i;
        qv.x -= h.fx, qv.y -= h.fy, qv.z -= h.fz;
        qi.x -= h.fx, qi.y -= h.fy, qi.z -= h.fz;
      }
    };
#endif
    if (kWhole) {
      for (std::int32_t k = chainOf(s, i); k >= 0; k = s.foreignChain[k]) contact(s.foreign[k]);
    } else {
      for (std::int32_t k = s.earlyBegin[i], end = k + s.earlyCount[i]; k < end; ++k)
        contact(s.foreign[s.linked[k]]);
    }
    const StepScratch::Hit* hit = s.hits + s.ownBegin[i];
    for (int k = 0; k < s.ownCount[i]; ++k) contact(hit[k]);
    if (!ahead) {
      // One thread: the springs are evaluated here, from the positions at
      // the start, which both ends still hold at the row's turn. One that
      // could not have been worked out ahead sends the step to the sweep.
      const bool movesFirst = !kPinned || !(s.flags[i] & StepScratch::kFixed);
#if defined(__SSE2__)
      // One at a time from the row's entries, each as one group of lanes: x,
      // y, z and a zero lane, the same operations on each as below.
      const __m128 at = _mm_load_ps(&s.points[i].at.x);
      // The row's entries, from where the last row's ended (listSprings).
      for (const StepScratch::SpringEntry* end = s.springEntries + s.springRowEnd[i]; entry < end;
           ++entry) {
        const SpringSpan span = springSpan(at, points, *entry);
        const float length = _mm_cvtss_f32(span.root);
        if (length > entry->breakLength) {
          s.mustSweep[member] = 1;
          return;
        }
        if (!(length > 0.0f) || !(length < std::numeric_limits<float>::infinity())) continue;
        const __m128 f = springForce(span, *entry);
        // Negated, as the product of the negated force: the first end takes
        // them away, the second adds them.
        const __m128 n = negated(f);
        const __m128 nv = _mm_mul_ps(n, _mm_set1_ps(entry->stiffness));
        const __m128 ni = _mm_mul_ps(n, _mm_set1_ps(entry->impulseStiffness));
        if (movesFirst) {
          v = _mm_sub_ps(v, nv);
          imp = _mm_sub_ps(imp, ni);
        }
        if (!kPinned || !(s.flags[entry->point / sizeof(StepScratch::Point)] & StepScratch::kFixed))
          addAtByte(entry->point, nv, ni);
      }
#else
      const Particle& p = w.particles[i];
      const int count = std::min(p.springsAsFirstCount, kSpringListCapacity);
      for (int k = 0; k < count; ++k) {
        const Spring* sp = p.springsAsFirst[k];
        if (sp == nullptr || !sp->active || sp->first == nullptr || sp->second == nullptr) continue;
        const std::ptrdiff_t other = sp->second - w.particles;
        if (sp->first != &p || other <= i || other >= particlesInUse) {
          s.mustSweep[member] = 1;
          return;
        }
        const int q = static_cast<int>(other);
        float fx = 0.0f, fy = 0.0f, fz = 0.0f;
        const std::uint8_t kind = springPull(*sp, s.poolX[i] - s.poolX[q], s.poolY[i] - s.poolY[q],
                                             s.poolZ[i] - s.poolZ[q], fx, fy, fz);
        if (kind == StepScratch::kBreaks) {
          s.mustSweep[member] = 1;
          return;
        }
        if (kind == StepScratch::kRests) continue;
        const float st = sp->stiffness, ist = sp->impulseStiffness;
        if (movesFirst) {
          v.x += fx * st, v.y += fy * st, v.z += fz * st;
          imp.x += fx * ist, imp.y += fy * ist, imp.z += fz * ist;
        }
        if (!kPinned || !(s.flags[q] & StepScratch::kFixed)) {
          StepScratch::Lanes& qv = s.points[q].v;
          StepScratch::Lanes& qi = s.points[q].i;
          qv.x -= fx * st, qv.y -= fy * st, qv.z -= fz * st;
          qi.x -= fx * ist, qi.y -= fy * ist, qi.z -= fz * ist;
        }
      }
#endif
    }
    const StepScratch::SpringHit* sh = s.springHits + s.springBegin[i];
    const int springs = ahead ? s.springCount[i] : 0;
    for (int k = 0; k < springs; ++k, ++sh) {
      const int q = sh->other;
      const bool first = mine && (sh->ends & StepScratch::kMovesFirst);
      const bool second =
          (kWhole || (q >= from && q < to)) && (sh->ends & StepScratch::kMovesSecond);
#if defined(__SSE2__)
      const __m128 fv = lanes(&sh->vx);
      const __m128 fi = lanes(&sh->ix);
      if (first) {
        v = _mm_add_ps(v, fv);
        imp = _mm_add_ps(imp, fi);
      }
      if (second) addAt(static_cast<std::size_t>(q), negated(fv), negated(fi));
#else
      if (first) {
        v.x += sh->vx, v.y += sh->vy, v.z += sh->vz;
        imp.x += sh->ix, imp.y += sh->iy, imp.z += sh->iz;
      }
      if (second) {
        StepScratch::Lanes& qv = s.points[q].v;
        StepScratch::Lanes& qi = s.points[q].i;
        qv.x -= sh->vx, qv.y -= sh->vy, qv.z -= sh->vz;
        qi.x -= sh->ix, qi.y -= sh->iy, qi.z -= sh->iz;
      }
#endif
    }
    if (!mine) continue;
#if defined(__SSE2__)
    _mm_store_ps(&s.points[i].v.x, v);
    _mm_store_ps(&s.points[i].i.x, imp);
#else
    s.points[i].v = v;
    s.points[i].i = imp;
#endif
#if defined(VARDELIX_WIDE_SCAN)
    if (!eight)
#endif
      integrateOne(i, member);
  }
#if defined(VARDELIX_WIDE_SCAN)
  if (eight) integrateWide(member, from, to);
#endif
}

// Particle i's motion from its end sums, as integrate() and walls() work it
// out, into its end state; its cell and how far it went decide whether the
// step must go to the sweep. With no body to hook, the end state goes into
// the record at once (restoreStart() takes it back if the step is swept),
// and a particle that changes cell is listed to be refiled.
void StepPass::integrateOne(int i, int member) {
  const std::uint8_t f = s.flags[i];
  if (!(f & StepScratch::kActive) || (f & StepScratch::kFixed)) {
    if (!anyBody) putMotion(s, w.particles[i], i, false);
    return;
  }
  const float velocityWeight = s.points[i].weights.x, impulseWeight = s.points[i].weights.y;
  const float mass = s.points[i].weights.z;
  const Vec3 start{s.poolX[i], s.poolY[i], s.poolZ[i]};
  StepScratch::Lanes& ev = s.points[i].v;
  StepScratch::Lanes& ei = s.points[i].i;
  int* cell = s.endCell[i];
#if defined(__SSE2__)
  // integrate() lane by lane; the fourth lane takes no part.
  const __m128 zero = _mm_setzero_ps();
  const __m128 x0 = _mm_setr_ps(start.x, start.y, start.z, 0.0f);
  const __m128 v0 = _mm_load_ps(&ev.x);
  const __m128 i0 = _mm_load_ps(&ei.x);
  const __m128 move = _mm_add_ps(_mm_mul_ps(v0, _mm_set1_ps(velocityWeight)),
                                 _mm_mul_ps(i0, _mm_set1_ps(impulseWeight)));
  __m128 x1 = _mm_add_ps(x0, _mm_mul_ps(_mm_set1_ps(w.timeStep / mass), move));
  // Adding -0 leaves every value as it is, a zero's sign too.
  __m128 v1 = _mm_add_ps(_mm_mul_ps(v0, _mm_set1_ps(w.damping)),
                         _mm_setr_ps(-0.0f, w.gravity * mass, -0.0f, -0.0f));
  // x - x is zero exactly when x is finite.
  const int finite = _mm_movemask_ps(
      _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(x1, x1), zero), _mm_cmpeq_ps(_mm_sub_ps(v1, v1), zero)));
  if ((finite & 7) != 7) {
    x1 = x0;
    v1 = zero;
  }
  alignas(16) float xs[4], vs[4];
  _mm_store_ps(xs, x1);
  _mm_store_ps(vs, v1);
  Vec3 x{xs[0], xs[1], xs[2]}, vel{vs[0], vs[1], vs[2]};
  // Inside the box on every axis, the walls do nothing.
  const __m128 outside =
      _mm_or_ps(_mm_cmplt_ps(x1, zero),
                _mm_cmpgt_ps(x1, _mm_setr_ps(w.extent.x, w.extent.y, w.extent.z, 0.0f)));
  if (_mm_movemask_ps(outside) & 7) walls(w, x, vel);
  // cellOf() lane by lane.
  const __m128 scaled =
      _mm_mul_ps(_mm_setr_ps(x.x, x.y, x.z, 0.0f),
                 _mm_setr_ps(w.inverseCellSize.x, w.inverseCellSize.y, w.inverseCellSize.z, 0.0f));
  const __m128i last = _mm_setr_epi32(kGridX - 1, kGridY - 1, kGridZ - 1, 0);
  const __m128 above = _mm_cmpgt_ps(scaled, _mm_set1_ps(-2.0f));
  const __m128i past = _mm_castps_si128(
      _mm_cmpge_ps(scaled, _mm_setr_ps(static_cast<float>(kGridX), static_cast<float>(kGridY),
                                       static_cast<float>(kGridZ), 1.0f)));
  __m128i c = _mm_add_epi32(_mm_cvttps_epi32(scaled), _mm_set1_epi32(1));
  c = _mm_andnot_si128(_mm_cmplt_epi32(c, _mm_setzero_si128()), c);
  const __m128i over = _mm_cmpgt_epi32(c, last);
  c = _mm_or_si128(_mm_and_si128(over, last), _mm_andnot_si128(over, c));
  c = _mm_or_si128(_mm_and_si128(past, last), _mm_andnot_si128(past, c));
  c = _mm_and_si128(_mm_castps_si128(above), c);
  alignas(16) std::int32_t cs[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(cs), c);
  cell[0] = cs[0];
  cell[1] = cs[1];
  cell[2] = cs[2];
  ei = StepScratch::Lanes{0.0f, 0.0f, 0.0f, 0.0f};
#else
  Vec3 x = start, vel{ev.x, ev.y, ev.z}, impulse{ei.x, ei.y, ei.z};
  integrate(w, mass, velocityWeight, impulseWeight, x, vel, impulse);
  walls(w, x, vel);
  ei = StepScratch::Lanes{impulse.x, impulse.y, impulse.z, 0.0f};
  w.cellOf(x, cell);
#endif
  s.endX[i] = StepScratch::Lanes{x.x, x.y, x.z, 0.0f};
  ev = StepScratch::Lanes{vel.x, vel.y, vel.z, 0.0f};
  const float travel =
      std::max({std::fabs(x.x - start.x), std::fabs(x.y - start.y), std::fabs(x.z - start.z)});
  // Filed outside the grid (key -1), it is refiled into it.
  const bool refiled = cellIndex(cell[0], cell[1], cell[2]) != s.cellKey[i];
  if ((refiled || travel > kSafeMove) && landsNear(i, cell)) s.mustSweep[member] = 1;
  if (!anyBody) {
    putMotion(s, w.particles[i], i, true);
    if (refiled) s.refiled[s.refiledEnd[member]++] = i;
  }
}

#if defined(VARDELIX_WIDE_SCAN)
namespace {

// Eight four-float records (x, y, z, unused) as three groups of eight lanes.
struct Wide3 {
  __m256 x, y, z;
};

// `at(k)` is the k-th group of lanes.
template <class At>
__attribute__((target("avx2"))) inline Wide3 lanesOf(At at) {
  __m256 r[4];
  for (int a = 0; a < 4; ++a)
    r[a] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(&at(a).x)),
                                _mm_load_ps(&at(a + 4).x), 1);
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  return {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
          _mm256_shuffle_ps(t1, t3, 0x44)};
}

// The reverse: record k (x, y, z, zero) of eight in the lower half of r[k]
// for k below four, in the upper half of r[k - 4] for the rest.
struct Records8 {
  __m256 r[4];
};

__attribute__((target("avx2"))) inline Records8 recordsOf(__m256 x, __m256 y, __m256 z) {
  const __m256 t0 = _mm256_unpacklo_ps(x, y), t1 = _mm256_unpackhi_ps(x, y);
  const __m256 t2 = _mm256_unpacklo_ps(z, _mm256_setzero_ps());
  const __m256 t3 = _mm256_unpackhi_ps(z, _mm256_setzero_ps());
  return {{_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
           _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)}};
}

template <class At>
__attribute__((target("avx2"))) inline void storeLanes(At at, __m256 x, __m256 y, __m256 z) {
  const Records8 r = recordsOf(x, y, z);
  for (int k = 0; k < 4; ++k) {
    _mm_store_ps(&at(k).x, _mm256_castps256_ps128(r.r[k]));
    _mm_store_ps(&at(k + 4).x, _mm256_extractf128_ps(r.r[k], 1));
  }
}

// Eight moving particles' end motion into their records, as putMotion()
// puts it: four floats at a time, the fourth lane of each landing on the
// next field, written after it. The velocity's fourth lane clears the
// impulse's x; its y and z are cleared last.
__attribute__((target("avx2"))) inline void putWide(Particle* p, __m256 x, __m256 y, __m256 z,
                                                    __m256 vx, __m256 vy, __m256 vz) {
  const Records8 at = recordsOf(x, y, z), v = recordsOf(vx, vy, vz);
  const __m128 zero = _mm_setzero_ps();
  auto put = [&](Particle& q, __m128 position, __m128 velocity) {
    _mm_storeu_ps(&q.position.x, position);
    _mm_storeu_ps(&q.velocity.x, velocity);
    _mm_storel_pi(reinterpret_cast<__m64*>(&q.impulse.y), zero);
  };
  for (int k = 0; k < 4; ++k) {
    put(p[k], _mm256_castps256_ps128(at.r[k]), _mm256_castps256_ps128(v.r[k]));
    put(p[k + 4], _mm256_extractf128_ps(at.r[k], 1), _mm256_extractf128_ps(v.r[k], 1));
  }
}

// All ones where a is finite: a - a is zero exactly then.
__attribute__((target("avx2"))) inline __m256 finiteLanes(__m256 a) {
  return _mm256_cmp_ps(_mm256_sub_ps(a, a), _mm256_setzero_ps(), _CMP_EQ_OQ);
}

// axisCell() on eight lanes.
__attribute__((target("avx2"))) inline __m256i axisCells(__m256 coordinate, float inverseSize,
                                                         int cells) {
  const __m256 v = _mm256_mul_ps(coordinate, _mm256_set1_ps(inverseSize));
  const __m256i last = _mm256_set1_epi32(cells - 1);
  const __m256i above = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(-2.0f), _CMP_GT_OQ));
  const __m256i past =
      _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(static_cast<float>(cells)), _CMP_GE_OQ));
  __m256i c = _mm256_add_epi32(_mm256_cvttps_epi32(v), _mm256_set1_epi32(1));
  c = _mm256_min_epi32(_mm256_max_epi32(c, _mm256_setzero_si256()), last);
  c = _mm256_blendv_epi8(c, last, past);
  return _mm256_and_si256(above, c);
}

// Where entry 8k + j of eight particles' cells, laid out x, y, z one
// particle after another, comes from: the particle, and its axis.
struct CellTriples {
  alignas(32) std::int32_t particle[3][8];
  alignas(32) std::int32_t axis[3][8];
  constexpr CellTriples() : particle{}, axis{} {
    for (int e = 0; e < 24; ++e) {
      particle[e / 8][e % 8] = e / 3;
      axis[e / 8][e % 8] = e % 3;
    }
  }
};
constexpr CellTriples kCellTriples;

// Entries 8k to 8k + 7 of that layout, from the eight lanes of each axis.
__attribute__((target("avx2"))) inline __m256i cellTriples(__m256i cx, __m256i cy, __m256i cz,
                                                           int k) {
  const __m256i which =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kCellTriples.particle[k]));
  const __m256i axis = _mm256_load_si256(reinterpret_cast<const __m256i*>(kCellTriples.axis[k]));
  const __m256i xy = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(cx, which),
                                        _mm256_permutevar8x32_epi32(cy, which),
                                        _mm256_cmpeq_epi32(axis, _mm256_set1_epi32(1)));
  return _mm256_blendv_epi8(xy, _mm256_permutevar8x32_epi32(cz, which),
                            _mm256_cmpeq_epi32(axis, _mm256_set1_epi32(2)));
}

}  // namespace

// integrateOne() on particles [from, to), eight at a time with the same
// operations on each lane. A group with a particle that does not move, one
// whose motion runs out of range or one that reaches a wall is left to
// integrateOne(), as are the last few.
__attribute__((target("avx2"))) void StepPass::integrateWide(int member, int from, int to) {
  StepScratch& s = this->s;  // a local, as in the gather
  const World& w = this->w;
  const __m256 zero = _mm256_setzero_ps();
  const __m256 timeStep = _mm256_set1_ps(w.timeStep), damping = _mm256_set1_ps(w.damping),
               gravity = _mm256_set1_ps(w.gravity);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m128i moves =
      _mm_set1_epi8(static_cast<char>(StepScratch::kActive | StepScratch::kFixed));
  // With no body to hook, the end state goes straight into the records.
  const bool through = !anyBody;
  Particle* const records = this->w.particles;
  int i = from;
  for (; i + 8 <= to; i += 8) {
    const __m128i f = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.flags + i));
    const bool allMove =
        (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(f, moves),
                                          _mm_set1_epi8(static_cast<char>(StepScratch::kActive)))) &
         0xff) == 0xff;
    StepScratch::Point* const points = s.points + i;
    auto velocities = [points](int k) -> StepScratch::Lanes& { return points[k].v; };
    auto impulses = [points](int k) -> StepScratch::Lanes& { return points[k].i; };
    const Wide3 v0 = lanesOf(velocities), i0 = lanesOf(impulses),
                motion =
                    lanesOf([points](int k) -> StepScratch::Lanes& { return points[k].weights; });
    const __m256 x0 = _mm256_loadu_ps(s.poolX + i), y0 = _mm256_loadu_ps(s.poolY + i),
                 z0 = _mm256_loadu_ps(s.poolZ + i);
    // motion: the velocity weight, the impulse weight, the mass.
    const __m256 scale = _mm256_div_ps(timeStep, motion.z);
    const __m256 x1 =
        _mm256_add_ps(x0, _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(v0.x, motion.x),
                                                             _mm256_mul_ps(i0.x, motion.y))));
    const __m256 y1 =
        _mm256_add_ps(y0, _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(v0.y, motion.x),
                                                             _mm256_mul_ps(i0.y, motion.y))));
    const __m256 z1 =
        _mm256_add_ps(z0, _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(v0.z, motion.x),
                                                             _mm256_mul_ps(i0.z, motion.y))));
    const __m256 vx1 = _mm256_mul_ps(v0.x, damping);
    const __m256 vy1 =
        _mm256_add_ps(_mm256_mul_ps(v0.y, damping), _mm256_mul_ps(gravity, motion.z));
    const __m256 vz1 = _mm256_mul_ps(v0.z, damping);
    const __m256 ok = _mm256_and_ps(
        _mm256_and_ps(_mm256_and_ps(finiteLanes(x1), finiteLanes(y1)), finiteLanes(z1)),
        _mm256_and_ps(_mm256_and_ps(finiteLanes(vx1), finiteLanes(vy1)), finiteLanes(vz1)));
    const __m256 outside = _mm256_or_ps(
        _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(x1, zero, _CMP_LT_OQ),
                                  _mm256_cmp_ps(x1, _mm256_set1_ps(w.extent.x), _CMP_GT_OQ)),
                     _mm256_or_ps(_mm256_cmp_ps(y1, zero, _CMP_LT_OQ),
                                  _mm256_cmp_ps(y1, _mm256_set1_ps(w.extent.y), _CMP_GT_OQ))),
        _mm256_or_ps(_mm256_cmp_ps(z1, zero, _CMP_LT_OQ),
                     _mm256_cmp_ps(z1, _mm256_set1_ps(w.extent.z), _CMP_GT_OQ)));
    if (!allMove || _mm256_movemask_ps(ok) != 0xff || _mm256_movemask_ps(outside) != 0) {
      for (int l = 0; l < 8; ++l) integrateOne(i + l, member);
      continue;
    }
    if (through) {
      putWide(records + i, x1, y1, z1, vx1, vy1, vz1);
    } else {
      StepScratch::Lanes* const ends = s.endX + i;
      storeLanes([ends](int k) -> StepScratch::Lanes& { return ends[k]; }, x1, y1, z1);
      storeLanes(velocities, vx1, vy1, vz1);
      storeLanes(impulses, zero, zero, zero);
    }
    const __m256i cx = axisCells(x1, w.inverseCellSize.x, kGridX);
    const __m256i cy = axisCells(y1, w.inverseCellSize.y, kGridY);
    const __m256i cz = axisCells(z1, w.inverseCellSize.z, kGridZ);
    // Without the records taking the end state, the commit compares every
    // particle's end cell with its own; with it, only those that change
    // cell or go far need theirs, below.
    if (!through) {
      __m256i* const cells = reinterpret_cast<__m256i*>(s.endCell[i]);
      for (int k = 0; k < 3; ++k) _mm256_storeu_si256(cells + k, cellTriples(cx, cy, cz, k));
    }
    // How far each went, the largest of its three distances taken as
    // std::max does.
    const __m256 dx = _mm256_andnot_ps(sign, _mm256_sub_ps(x1, x0));
    const __m256 dy = _mm256_andnot_ps(sign, _mm256_sub_ps(y1, y0));
    const __m256 dz = _mm256_andnot_ps(sign, _mm256_sub_ps(z1, z0));
    __m256 travel = _mm256_blendv_ps(dx, dy, _mm256_cmp_ps(dx, dy, _CMP_LT_OQ));
    travel = _mm256_blendv_ps(travel, dz, _mm256_cmp_ps(travel, dz, _CMP_LT_OQ));
    const __m256i key = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cx, _mm256_set1_epi32(kGridY)), cy),
                           _mm256_set1_epi32(kGridZ)),
        cz);
    const unsigned kept =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(
            key, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.cellKey + i))))));
    const unsigned far = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_cmp_ps(travel, _mm256_set1_ps(kSafeMove), _CMP_GT_OQ)));
    const unsigned refiled = ~kept & 0xffu;
    if ((refiled | far) == 0) continue;
    alignas(32) std::int32_t keys[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys), key);
    for (unsigned check = refiled | far; check != 0; check &= check - 1) {
      const int l = __builtin_ctz(check);
      if (through) cellOfKey(keys[l], s.endCell[i + l]);
      if (landsNear(i + l, s.endCell[i + l])) s.mustSweep[member] = 1;
    }
    if (through)
      for (unsigned l = refiled; l != 0; l &= l - 1)
        s.refiled[s.refiledEnd[member]++] = i + __builtin_ctz(l);
  }
  for (; i < to; ++i) integrateOne(i, member);
}
#endif

// True when a later row around `cell` that will scan has its bit towards
// particle i: the in-order sweep would send it down the exact path.
bool StepPass::landsNear(int i, const int cell[3]) const {
  // Only a row with a bit at or below the diagonal can have one towards an
  // earlier particle.
  if (!s.anyLower) return false;
  for (int dx = -1; dx <= 1; ++dx) {
    const int cx = cell[0] + dx;
    if (cx < 0 || cx >= kGridX) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      const int cy = cell[1] + dy;
      if (cy < 0 || cy >= kGridY) continue;
      for (int dz = -1; dz <= 1; ++dz) {
        const int cz = cell[2] + dz;
        if (cz < 0 || cz >= kGridZ) continue;
        std::int32_t q = w.grid.head(cellIndex(cx, cy, cz));
        int walkLeft = kMaxParticles;
        while (q >= 0 && q < kMaxParticles && walkLeft-- > 0) {
          if (q > i && q < n && s.lower[q] && (s.flags[q] & StepScratch::kActive) &&
              !(s.flags[q] & StepScratch::kFixed) &&
              pairBitSet(w.pairTable, std::int64_t{q} * kMaxParticles + i))
            return true;
          q = w.particles[q].nextInCell;
        }
      }
    }
  }
  return false;
}

// Particle i's end velocity and impulse into its record, and its end
// position when it moves.
void StepPass::putMotion(const StepScratch& s, Particle& p, int i, bool moves) {
#if defined(__SSE2__)
  // Four floats at a time: the fourth lane of each lands on the next field,
  // which is written after it; the impulse, last, takes three.
  if (moves) _mm_storeu_ps(&p.position.x, _mm_load_ps(&s.endX[i].x));
  _mm_storeu_ps(&p.velocity.x, _mm_load_ps(&s.points[i].v.x));
  const __m128 impulse = _mm_load_ps(&s.points[i].i.x);
  _mm_storel_pi(reinterpret_cast<__m64*>(&p.impulse.x), impulse);
  _mm_store_ss(&p.impulse.z, _mm_movehl_ps(impulse, impulse));
#else
  if (moves) p.position = Vec3{s.endX[i].x, s.endX[i].y, s.endX[i].z};
  p.velocity = Vec3{s.points[i].v.x, s.points[i].v.y, s.points[i].v.z};
  p.impulse = Vec3{s.points[i].i.x, s.points[i].i.y, s.points[i].i.z};
#endif
}

// The records' motion as taken, over what the integration put there: the
// step is swept in order from the start after all.
void StepPass::restoreStart() {
  for (int i = 0; i < n; ++i) {
    Particle& p = w.particles[i];
    p.position = Vec3{s.poolX[i], s.poolY[i], s.poolZ[i]};
    p.velocity = Vec3{s.startV[i].x, s.startV[i].y, s.startV[i].z};
    p.impulse = Vec3{s.startI[i].x, s.startI[i].y, s.startI[i].z};
  }
}

// The end state into the records in pool order, refiling and calling the
// hooks where the sweep does. With no body, the integration has put the
// motion in the records already; the lists change only by refiling, in pool
// order, so that is all that is left.
void StepPass::commit() {
  if (!anyBody) {
    for (int m = 0; m < shares; ++m)
      for (int k = shareStart(n, m, shares); k < s.refiledEnd[m]; ++k)
        refileTo(w.particles[s.refiled[k]], s.endCell[s.refiled[k]]);
    stepHooks();
    return;
  }
  // Locals: the records are written through a vector type, which may alias
  // anything, and members would be read again after each store.
  StepScratch& s = this->s;
  World& w = this->w;
  for (int i = 0, count = n; i < count; ++i) {
    Particle& p = w.particles[i];
    putMotion(s, p, i, p.active && !p.fixed);
    if (!p.active) continue;
    if (!p.fixed) {
      const int* cell = s.endCell[i];
      if (cell[0] != p.cell[0] || cell[1] != p.cell[1] || cell[2] != p.cell[2]) refileTo(p, cell);
    }
    if (p.body != nullptr) p.body->particleHook(w, p);
  }
  stepHooks();
}

World::~World() = default;

bool World::stepTeamHeld() const {
  return stepTeam != nullptr && stepTeam->held();
}

void World::setStepThreads(int count) {
  stepThreadCount = std::clamp(count, 1, kMaxStepThreads);
  if (stepThreadCount == 1)
    stepTeam.reset();
  else if (stepTeam == nullptr || stepTeam->members() != stepThreadCount)
    stepTeam = std::make_unique<StepThreads>(stepThreadCount);
}

void World::step() {
  StepPass pass(*this);
  const bool threaded = stepTeam != nullptr && pass.n >= kThreadedFrom;
  pass.share(threaded ? stepTeam.get() : nullptr);
  // The team watches for the step's jobs until it has no more: the step is
  // over, or goes on in order on this thread.
  struct Hold {
    StepThreads* team;
    explicit Hold(StepThreads* t) : team(t) {
      if (team != nullptr) team->hold(true);
    }
    void release() {
      if (team != nullptr) team->hold(false);
      team = nullptr;
    }
    ~Hold() { release(); }
  } hold(pass.team);
  if (!pass.prepare()) {
    hold.release();
    stepInOrder();
    return;
  }
  const int members = pass.shares;
  pass.springsAhead = threaded;
#if defined(__SSE2__)
  pass.listSprings();
#endif
  stepScratch.springsLive[0] = 0;
  if (threaded)
    stepTeam->run(&StepPass::searchJob, &pass);
  else
    pass.search(0, 1);
  bool live = stepScratch.anyExact != 0;
  for (int m = 0; m < members; ++m) {
    if (stepScratch.tangled[m]) {
      hold.release();
      stepInOrder();
      return;
    }
    if (stepScratch.springsLive[m]) live = true;
  }
#if defined(__SSE2__)
  // Springs that could not be listed are ones the gather would leave to the
  // sweep.
  if (!threaded && stepScratch.springsListed == 0) live = true;
#endif
  // On one thread the gather follows the chains the search made; the team's
  // gather and the sweep take the contacts linked by row.
  const bool linked = threaded || live;
  if (linked) pass.linkForeign();
  if (!live) {
    if (threaded)
      stepTeam->run(&StepPass::gatherJob, &pass);
    else
      pass.anyFixed ? pass.gather<true, true>(0, 1) : pass.gather<true, false>(0, 1);
    bool lands = false;
    for (int m = 0; m < members; ++m)
      if (stepScratch.mustSweep[m]) lands = true;
    if (!lands) {
      pass.commit();
      return;
    }
    if (!pass.anyBody) pass.restoreStart();
  }
  if (!linked) pass.linkForeign();
  hold.release();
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
