#include <algorithm>
#include <cmath>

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

// Evaluated from the spring's first end only, once per step.
void springForce(World& w, Spring& s) {
  if (!s.active) return;
  if (s.first == nullptr || s.second == nullptr) return;
  float fx, fy, fz;
  std::uint8_t kind = springPull(s, fx, fy, fz);
  if (kind == StepScratch::kBreaks)
    w.breakSpring(&s);
  else if (kind == StepScratch::kPulls)
    applySpring(s, fx, fy, fz);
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
  void searchRows(int member, int members);
  bool gatherCandidates(std::int32_t key, const int cell[3], StepScratch::Candidates& c,
                        int& count);
  bool searchRow(int i, StepScratch::Candidates& c, int count, int& used, int capacity);
  void searchSprings(int i);
  void sweep();
  void scanInOrder(Particle& p);
  void refileAndMark(Particle& p);

  static void searchJob(void* context, int member, int members) {
    static_cast<StepPass*>(context)->searchRows(member, members);
  }
};

// Takes the flags and cells of every particle and puts them in cell order,
// checking the cell lists as it goes. False when the step must run strictly
// in order: a body whose hook may move particles, or lists that do not match
// the particles' cells.
bool StepPass::prepare() {
  if (++s.stamp == 0) {
    std::fill(std::begin(s.springStamp), std::end(s.springStamp), 0);
    s.stamp = 1;
  }
  const float cd = w.contactDistance;
  const float reach = std::fabs(cd) + kSearchSlack;
  reach2 = reach * reach;
  contact2 = cd * cd;
  if (!std::isfinite(reach2)) return false;

  int runs = 0;
  filed = 0;
  for (int i = 0; i < n; ++i) {
    const Particle& p = w.particles[i];
    if (p.active && p.body != nullptr && !p.body->particleHookOnlyPushes()) return false;
    s.flags[i] = static_cast<std::uint8_t>((p.active ? StepScratch::kActive : 0) |
                                           (p.fixed ? StepScratch::kFixed : 0) |
                                           (isMarked(p) ? StepScratch::kMarked : 0));
    s.rank[i] = -1;
    if (!cellInGrid(p.cell)) {
      s.cellKey[i] = -1;
      continue;
    }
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

// Gathers the candidates of every scan from `key`'s cell: its 27 cells in scan
// order, as nine runs of three cells neighbouring along z. False when the cell
// lists are tangled (a head filed elsewhere): the rows there scan live.
bool StepPass::gatherCandidates(std::int32_t key, const int cell[3], StepScratch::Candidates& c,
                                int& count) {
  count = 0;
  const int cz = cell[2];
  for (int dx = -1; dx <= 1; ++dx) {
    const int cx = cell[0] + dx;
    if (cx < 0 || cx >= kGridX) continue;
    for (int dy = -1; dy <= 1; ++dy) {
      const int cy = cell[1] + dy;
      if (cy < 0 || cy >= kGridY) continue;
      const std::int32_t middle = static_cast<std::int32_t>(cellIndex(cx, cy, cz));
      const std::int32_t lo = cz > 0 ? middle - 1 : middle;
      const std::int32_t hi = cz + 1 < kGridZ ? middle + 1 : middle;
      int from = -1, to = -1;
      for (std::int32_t at = lo; at <= hi; ++at) {
        const std::int32_t h = w.grid.head(at);
        if (h < 0) continue;
        if (h >= n || s.cellKey[h] != at) return false;
        if (from < 0) from = s.rank[h];
        to = s.cellEnd[s.rank[h]];
      }
      for (int k = from; k < to; ++k) {
        c.x[count] = s.sortedX[k];
        c.y[count] = s.sortedY[k];
        c.z[count] = s.sortedZ[k];
        c.index[count] = s.sortedIndex[k];
        ++count;
      }
    }
  }
  (void)key;
  return true;
}

// One row's contacts, in the order its scan meets them. False when the row
// must scan live: it meets itself, it has a bit towards a moving particle
// earlier in the pool within reach, or its hits do not fit.
bool StepPass::searchRow(int i, StepScratch::Candidates& c, int count, int& used, int capacity) {
  const Particle& p = w.particles[i];
  const std::int64_t row = std::int64_t{i} * kMaxParticles;
  if (pairBitSet(w.pairTable, row + i)) return false;
  const float px = p.position.x, py = p.position.y, pz = p.position.z;
  // The distance mask: a plain loop the compiler vectorises.
  for (int k = 0; k < count; ++k) {
    const float ddx = px - c.x[k];
    const float ddy = py - c.y[k];
    const float ddz = pz - c.z[k];
    c.r2[k] = ddx * ddx + ddy * ddy + ddz * ddz;
  }
  const float cd = w.contactDistance;
  const float stiffness = w.contactStiffness;
  const bool marked = (s.flags[i] & StepScratch::kMarked) != 0;
  const int begin = used;
  for (int k = 0; k < count; ++k) {
    const float r2 = c.r2[k];
    if (!(r2 < reach2)) continue;
    const std::int32_t q = c.index[k];
    if (q == i || !pairBitSet(w.pairTable, row + q)) continue;
    const std::uint8_t fq = s.flags[q];
    if (!(fq & StepScratch::kActive)) continue;
    // Moved already when this row's turn comes.
    if (q < i && !(fq & StepScratch::kFixed)) return false;
    if (!(r2 < contact2)) continue;
    if (used >= capacity) return false;
    const float ddx = px - c.x[k];
    const float ddy = py - c.y[k];
    const float ddz = pz - c.z[k];
    float r = std::sqrt(r2);
    if (r < kMinContactDistance) r = kMinContactDistance;
    const float penetration = cd - r;
    float magnitude = penetration * std::fabs(penetration) * stiffness;
    if (marked || (fq & StepScratch::kMarked)) magnitude *= kMarkerContactFactor;
    s.hits[used] =
        StepScratch::Hit{q, (ddx / r) * magnitude, (ddy / r) * magnitude, (ddz / r) * magnitude};
    ++used;
  }
  s.hitBegin[i] = begin;
  s.hitCount[i] = used - begin;
  return true;
}

// The spring forces of row i's list whose ends both come at or after it in the
// pool.
void StepPass::searchSprings(int i) {
  const Particle& p = w.particles[i];
  const int count = std::min(p.springsAsFirstCount, kSpringListCapacity);
  for (int k = 0; k < count; ++k) {
    const Spring* sp = p.springsAsFirst[k];
    if (sp == nullptr || !sp->active || sp->first != &p || sp->second == nullptr) continue;
    if (sp->second - w.particles < i) continue;
    const std::ptrdiff_t at = sp - w.springs;
    float fx = 0.0f, fy = 0.0f, fz = 0.0f;
    s.springKind[at] = springPull(*sp, fx, fy, fz);
    s.springFx[at] = fx;
    s.springFy[at] = fy;
    s.springFz[at] = fz;
    s.springStamp[at] = s.stamp;
  }
}

// A share of the particles in cell order, so the rows of one cell share their
// candidates; then a share of the unfiled ones, whose rows scan live.
void StepPass::searchRows(int member, int members) {
  const int from = static_cast<int>(std::int64_t{filed} * member / members);
  const int to = static_cast<int>(std::int64_t{filed} * (member + 1) / members);
  const int segment = StepScratch::kHitCapacity / members;
  int used = segment * member;
  const int capacity = used + segment;
  StepScratch::Candidates& c = s.candidates[member];
  std::int32_t gathered = -1;
  bool tangled = false;
  int count = 0;
  for (int k = from; k < to; ++k) {
    const int i = s.sortedIndex[k];
    s.rowExact[i] = 0;
    s.hitCount[i] = 0;
    const std::uint8_t f = s.flags[i];
    if ((f & StepScratch::kActive) && !(f & StepScratch::kFixed)) {
      const std::int32_t key = s.sortedKey[k];
      if (key != gathered) {
        gathered = key;
        tangled = !gatherCandidates(key, w.particles[i].cell, c, count);
      }
      const int before = used;
      if (tangled || !searchRow(i, c, count, used, capacity)) {
        s.rowExact[i] = 1;
        used = before;
      }
    }
    searchSprings(i);
  }
  const int unfiled = n - filed;
  const int uFrom = static_cast<int>(std::int64_t{unfiled} * member / members);
  const int uTo = static_cast<int>(std::int64_t{unfiled} * (member + 1) / members);
  if (uFrom >= uTo) return;
  // The unfiled particles are found by pool order: the k-th of them.
  int seen = 0;
  for (int i = 0; i < n && seen < uTo; ++i) {
    if (s.cellKey[i] >= 0) continue;
    if (seen++ < uFrom) continue;
    s.rowExact[i] = 1;
    s.hitCount[i] = 0;
    searchSprings(i);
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

// The sweep in pool order, applying what the search found.
void StepPass::sweep() {
  bool moved = false;  // some particle moved too far for the search's margin
  for (int i = 0; i < w.particleCount && i < kMaxParticles; ++i) {
    Particle& p = w.particles[i];
    if (p.active && !p.fixed) {
      if (i >= n || s.rowExact[i] || moved) {
        scanInOrder(p);
      } else {
        const StepScratch::Hit* hit = s.hits + s.hitBegin[i];
        for (int k = 0; k < s.hitCount[i]; ++k, ++hit) {
          Particle& q = w.particles[hit->other];
          p.velocity.x += hit->fx;
          p.velocity.y += hit->fy;
          p.velocity.z += hit->fz;
          p.impulse.x += hit->fx;
          p.impulse.y += hit->fy;
          p.impulse.z += hit->fz;
          if (!q.fixed) {
            q.velocity.x -= hit->fx;
            q.velocity.y -= hit->fy;
            q.velocity.z -= hit->fz;
            q.impulse.x -= hit->fx;
            q.impulse.y -= hit->fy;
            q.impulse.z -= hit->fz;
          }
        }
      }
    }
    // The count is re-read: a break moves the list's last entry into the freed
    // slot, which is then evaluated next step.
    for (int k = 0; k < p.springsAsFirstCount && k < kSpringListCapacity; ++k) {
      Spring* sp = p.springsAsFirst[k];
      if (sp == nullptr) continue;
      const std::ptrdiff_t at = sp - w.springs;
      // Worked out ahead only from its first end's row.
      if (s.springStamp[at] != s.stamp || sp->first != &p) {
        springForce(w, *sp);
      } else if (sp->active) {
        if (s.springKind[at] == StepScratch::kBreaks)
          w.breakSpring(sp);
        else if (s.springKind[at] == StepScratch::kPulls)
          applySpring(*sp, s.springFx[at], s.springFy[at], s.springFz[at]);
      }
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
  if (stepTeam != nullptr && pass.n >= kThreadedFrom)
    stepTeam->run(&StepPass::searchJob, &pass);
  else
    pass.searchRows(0, 1);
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
