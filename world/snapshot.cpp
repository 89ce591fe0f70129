#include "world/snapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "world/bytes.h"
#include "world/refusal.h"

namespace {

// ---------------------------------------------------------------------------
// The records as stored: every reference a pool index, -1 for none.

struct HeaderRecord {
  Vec3 extent;
  Vec3 cellSize;
  Vec3 inverseCellSize;
  float gravity;
  float timeStep;
  float contactDistance;
  float contactStiffness;
  float damping;
};

struct ParticleRecord {
  Vec3 position;
  Vec3 velocity;
  Vec3 impulse;
  std::uint8_t active;
  std::uint8_t visible;
  Color3 color;
  float size;
  std::uint8_t fixed;
  std::int32_t cell[3];
  std::uint8_t spawnCheck;
  Vec3 spawnPosition;
  std::int32_t springsAsFirstCount;
  std::int32_t springsAsFirst[kSpringListCapacity];
  std::int32_t springsAsSecondCount;
  std::int32_t springsAsSecond[kSpringListCapacity];
  std::int32_t springCount;
  std::int32_t nextInCell;
  std::int32_t minSprings;
  std::uint8_t collapsed;
  std::int32_t owner;
};

struct SpringRecord {
  std::int32_t triangleCount;
  std::int32_t triangles[kTrianglesPerSpring];
  float restLength;
  float minLength;
  float breakLength;
  float stiffness;
  float impulseStiffness;
  std::uint8_t active;
  std::uint8_t visible;
  Color3 color;
  std::int32_t first;
  std::int32_t second;
};

struct TriangleRecord {
  float texS[3];
  float texT[3];
  std::int32_t edges[3];
  std::int32_t corners[3];
  std::uint8_t visible;
};

// The World part (parameters, particles, springs), then the Scene part. No
// field has an initialiser of its own, so the one static instance costs no
// start-up time and no memory until a load or save touches it.
struct SnapshotFile {
  HeaderRecord header;
  std::int32_t particleCount;
  ParticleRecord particles[kMaxParticles];
  std::int32_t springCount;
  SpringRecord springs[kMaxSprings];
  std::int32_t triangleCount;
  TriangleRecord triangles[kMaxSkinTriangles];
};

// What a stored reference may name: its pool, whether -1 (none) is allowed,
// and how a refusal words it ("particle 1 names next particle 5000").
struct Reference {
  int poolSize;
  bool noneAllowed;
  const char* naming;
};

// Spring list entries are followed by breaking, so none is not allowed there.
constexpr Reference kListedSpring{kMaxSprings, false, "lists spring"};
constexpr Reference kNextParticle{kMaxParticles, true, "names next particle"};
constexpr Reference kEndParticle{kMaxParticles, true, "names particle"};
constexpr Reference kListedTriangle{kMaxSkinTriangles, true, "lists triangle"};
constexpr Reference kEdgeSpring{kMaxSprings, true, "names spring"};
constexpr Reference kCornerParticle{kMaxParticles, true, "names corner particle"};

// ---------------------------------------------------------------------------
// The layout: every stored field in file order, written once and used by the
// reader, the writer and the size count alike. `Io` supplies real (4-byte
// float), integer (4-byte int), flag (1 byte), vec and color (3 floats),
// reference (an int checked against its pool) and list (an int count, then
// that many references).

template <typename Io, typename H>
constexpr void headerFields(Io& io, H& h) {
  io.vec(h.extent);
  io.vec(h.cellSize);
  io.vec(h.inverseCellSize);
  io.real(h.gravity);  // stored, never loaded
  io.real(h.timeStep);
  io.real(h.contactDistance);
  io.real(h.contactStiffness);
  io.real(h.damping);  // stored, never loaded
}

template <typename Io, typename P>
constexpr void particleFields(Io& io, P& p) {
  io.vec(p.position);
  io.vec(p.velocity);
  io.vec(p.impulse);
  io.flag(p.active);
  io.flag(p.visible);
  io.color(p.color);
  io.real(p.size);
  io.flag(p.fixed);
  for (auto& c : p.cell) io.integer(c);
  io.flag(p.spawnCheck);
  io.vec(p.spawnPosition);
  io.list(p.springsAsFirst, p.springsAsFirstCount, "springs as first", kListedSpring);
  io.list(p.springsAsSecond, p.springsAsSecondCount, "springs as second", kListedSpring);
  io.integer(p.springCount);  // always the sum of the two counts; loading derives it
  io.reference(p.nextInCell, kNextParticle);
  io.integer(p.minSprings);
  io.flag(p.collapsed);
  io.integer(p.owner);  // meaningless outside the run that wrote it
}

template <typename Io, typename S>
constexpr void springFields(Io& io, S& s) {
  io.list(s.triangles, s.triangleCount, "triangles", kListedTriangle);
  io.real(s.restLength);
  io.real(s.minLength);
  io.real(s.breakLength);
  io.real(s.stiffness);  // as held, already multiplied by 6
  io.real(s.impulseStiffness);
  io.flag(s.active);
  io.flag(s.visible);
  io.color(s.color);
  io.reference(s.first, kEndParticle);
  io.reference(s.second, kEndParticle);
}

template <typename Io, typename T>
constexpr void triangleFields(Io& io, T& t) {
  for (auto& s : t.texS) io.real(s);
  for (auto& v : t.texT) io.real(v);
  for (auto& e : t.edges) io.reference(e, kEdgeSpring);
  for (auto& c : t.corners) io.reference(c, kCornerParticle);
  io.flag(t.visible);
}

// Each section is a count followed by that many records. `ends` says where a
// file cut inside the count ends, for the refusal.
template <typename Io, typename F>
void fileFields(Io& io, F& f) {
  headerFields(io, f.header);
  io.records(f.particleCount, f.particles, "particle", "inside the world parameters",
             [&io](auto& p) { particleFields(io, p); });
  io.records(f.springCount, f.springs, "spring", "before the spring count",
             [&io](auto& s) { springFields(io, s); });
  io.records(f.triangleCount, f.triangles, "triangle", "before the triangle count",
             [&io](auto& t) { triangleFields(io, t); });
}

// Counts the bytes of a record: with empty lists its fixed length, with full
// lists the longest it can be.
struct SizeCounter {
  bool fullLists = false;
  std::int64_t bytes = 0;

  constexpr void real(float) { bytes += 4; }
  constexpr void integer(std::int32_t) { bytes += 4; }
  constexpr void flag(std::uint8_t) { bytes += 1; }
  constexpr void vec(const Vec3&) { bytes += 12; }
  constexpr void color(const Color3&) { bytes += 12; }
  constexpr void reference(std::int32_t, const Reference&) { bytes += 4; }
  template <int N>
  constexpr void list(const std::int32_t (&)[N], std::int32_t, const char*, const Reference&) {
    bytes += 4 + (fullLists ? 4 * N : 0);
  }
};

template <typename R, typename Fields>
constexpr std::int64_t recordBytes(bool fullLists, Fields fields) {
  SizeCounter counter{fullLists};
  R record{};
  fields(counter, record);
  return counter.bytes;
}

constexpr auto kHeaderFields = [](SizeCounter& c, HeaderRecord& r) { headerFields(c, r); };
constexpr auto kParticleFields = [](SizeCounter& c, ParticleRecord& r) { particleFields(c, r); };
constexpr auto kSpringFields = [](SizeCounter& c, SpringRecord& r) { springFields(c, r); };
constexpr auto kTriangleFields = [](SizeCounter& c, TriangleRecord& r) { triangleFields(c, r); };

// The record lengths without their lists, and the longest file, as
// docs/snapshot-format.md gives them: a change to the field lists that moves
// any of them changes the file format.
static_assert(recordBytes<HeaderRecord>(false, kHeaderFields) == 56);
static_assert(recordBytes<ParticleRecord>(false, kParticleFields) == 105);
static_assert(recordBytes<SpringRecord>(false, kSpringFields) == 46);
static_assert(recordBytes<TriangleRecord>(false, kTriangleFields) == 49);

// No valid snapshot is longer than this: full pools with full lists.
constexpr std::int64_t kMaxSnapshotBytes =
    recordBytes<HeaderRecord>(true, kHeaderFields) + 4 +
    kMaxParticles * recordBytes<ParticleRecord>(true, kParticleFields) + 4 +
    kMaxSprings * recordBytes<SpringRecord>(true, kSpringFields) + 4 +
    kMaxSkinTriangles * recordBytes<TriangleRecord>(true, kTriangleFields);
static_assert(kMaxSnapshotBytes == 12695068);

// Loading and saving run between frames on the main thread only; static
// storage keeps the particle world free of allocation.
std::uint8_t fileBytes[kMaxSnapshotBytes];
SnapshotFile staged;
std::uint8_t springListed[kMaxSprings];

bool inRange(std::int32_t ref, const Reference& kind) {
  return ref >= (kind.noneAllowed ? -1 : 0) && ref < kind.poolSize;
}

// ---------------------------------------------------------------------------
// Reading: fills a SnapshotFile, checking every count against its pool or
// list and every reference against its pool as it goes; the first fault
// stops the reading and is reported.

class FieldReader {
 public:
  FieldReader(ByteReader& in, std::FILE* log) : in_(in), log_(log) {}

  bool refused() const { return refused_; }

  void real(float& v) { v = in_.f32(); }
  void integer(std::int32_t& v) { v = in_.i32(); }
  void flag(std::uint8_t& v) { v = in_.u8(); }
  void vec(Vec3& v) {
    real(v.x);
    real(v.y);
    real(v.z);
  }
  void color(Color3& c) {
    real(c.red);
    real(c.green);
    real(c.blue);
  }
  void reference(std::int32_t& v, const Reference& kind) {
    integer(v);
    if (in_.ok() && !inRange(v, kind))
      fault("%s %d, outside %d..%d", kind.naming, v, kind.noneAllowed ? -1 : 0, kind.poolSize - 1);
  }
  template <int N>
  void list(std::int32_t (&entries)[N], std::int32_t& count, const char* what,
            const Reference& kind) {
    integer(count);
    if (!in_.ok()) return;
    if (count < 0 || count > N) {
      fault("lists %d %s, outside 0..%d", count, what, N);
      return;
    }
    for (std::int32_t e = 0; e < count && in_.ok(); ++e) reference(entries[e], kind);
  }

  template <typename R, int N, typename Fields>
  void records(std::int32_t& count, R (&pool)[N], const char* name, const char* ends,
               Fields fields) {
    if (refused_) return;
    count = in_.i32();
    if (!in_.ok()) return refuse("the file ends %s", ends);
    if (count < 0 || count > N) return refuse("%s count %d outside 0..%d", name, count, N);
    for (std::int32_t i = 0; i < count; ++i) {
      fields(pool[i]);
      if (faulted_) return refuse("%s %d %s", name, i, fault_);
      if (!in_.ok()) return refuse("the file ends inside %s %d", name, i);
    }
  }

 private:
  // A record's own fault, reported with the record's name and number once the
  // record is done. The reader stops at once.
  __attribute__((format(printf, 2, 3))) void fault(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(fault_, sizeof fault_, format, args);
    va_end(args);
    faulted_ = true;
    in_.fail();
  }
  __attribute__((format(printf, 2, 3))) void refuse(const char* format, ...) {
    char reason[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    reportSnapshotRefused(log_, "%s", reason);
    refused_ = true;
    in_.fail();
  }

  ByteReader& in_;
  std::FILE* log_;
  bool refused_ = false;
  bool faulted_ = false;
  char fault_[120] = {};
};

// The links that breaking walks until a list empties. A list entry that does
// not name its particle back, or a triangle that does not name its spring
// back, would never be removed and would loop forever.
bool checkLinks(const SnapshotFile& f, std::FILE* log) {
  std::memset(springListed, 0, sizeof springListed);
  for (int i = 0; i < f.particleCount; ++i) {
    const ParticleRecord& p = f.particles[i];
    for (int list = 0; list < 2; ++list) {
      const bool asFirst = list == 0;
      const std::int32_t* entries = asFirst ? p.springsAsFirst : p.springsAsSecond;
      const int count = asFirst ? p.springsAsFirstCount : p.springsAsSecondCount;
      for (int e = 0; e < count; ++e) {
        const std::int32_t ref = entries[e];
        if (ref >= f.springCount) {
          reportSnapshotRefused(log, "particle %d lists spring %d, which the file does not hold", i,
                                ref);
          return false;
        }
        const SpringRecord& s = f.springs[ref];
        const std::int32_t end = asFirst ? s.first : s.second;
        if (end != i) {
          reportSnapshotRefused(log, "particle %d lists spring %d, whose %s end is particle %d", i,
                                ref, asFirst ? "first" : "second", end);
          return false;
        }
        springListed[ref] = 1;
      }
    }
  }
  for (int j = 0; j < f.springCount; ++j) {
    const SpringRecord& s = f.springs[j];
    // The step, breaking and drawing reach both ends of an active or listed
    // spring, and breaking finds it through the end earlier in the pool.
    if (s.active != 0 || springListed[j]) {
      if (s.first < 0 || s.second < 0) {
        reportSnapshotRefused(log, "spring %d is in use but has no particle at one end", j);
        return false;
      }
      if (s.first > s.second) {
        reportSnapshotRefused(log, "spring %d has first particle %d after second particle %d", j,
                              s.first, s.second);
        return false;
      }
    }
    for (int e = 0; e < s.triangleCount; ++e) {
      const std::int32_t ref = s.triangles[e];
      if (ref < 0) continue;
      if (ref >= f.triangleCount) {
        reportSnapshotRefused(log, "spring %d lists triangle %d, which the file does not hold", j,
                              ref);
        return false;
      }
      const TriangleRecord& t = f.triangles[ref];
      if (t.edges[0] != j && t.edges[1] != j && t.edges[2] != j) {
        reportSnapshotRefused(log, "spring %d lists triangle %d, which does not have it as an edge",
                              j, ref);
        return false;
      }
    }
  }
  return true;
}

int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

template <typename T>
T* slot(T* pool, std::int32_t ref) {
  return ref < 0 ? nullptr : &pool[ref];
}

// The fields a record holds just as the live object does, copied either way:
// loading copies a record to its object, saving the object to its record.
// References and counts are turned from pool indices to pointers and back
// beside these.
template <typename To, typename From>
void copyParticleValues(To& to, const From& from) {
  to.position = from.position;
  to.velocity = from.velocity;
  to.impulse = from.impulse;
  to.active = from.active;
  to.visible = from.visible;
  to.color = from.color;
  to.size = from.size;
  to.fixed = from.fixed;
  for (int a = 0; a < 3; ++a) to.cell[a] = from.cell[a];
  to.spawnCheck = from.spawnCheck;
  to.spawnPosition = from.spawnPosition;
  to.nextInCell = from.nextInCell;
  to.minSprings = from.minSprings;
  to.collapsed = from.collapsed;
}

template <typename To, typename From>
void copySpringValues(To& to, const From& from) {
  to.restLength = from.restLength;
  to.minLength = from.minLength;
  to.breakLength = from.breakLength;
  to.stiffness = from.stiffness;
  to.impulseStiffness = from.impulseStiffness;
  to.active = from.active;
  to.visible = from.visible;
  to.color = from.color;
}

template <typename To, typename From>
void copyTriangleValues(To& to, const From& from) {
  for (int a = 0; a < 3; ++a) {
    to.texS[a] = from.texS[a];
    to.texT[a] = from.texT[a];
  }
  to.visible = from.visible;
}

// Only runs on a file that passed every check, so nothing here can fail.
void apply(World& world, Scene& scene, const SnapshotFile& f) {
  ++world.springChanges;
  world.clearGrid();
  world.extent = f.header.extent;
  world.cellSize = f.header.cellSize;
  world.inverseCellSize = f.header.inverseCellSize;
  // Gravity and damping stay as they are.
  world.timeStep = f.header.timeStep;
  world.contactDistance = f.header.contactDistance;
  world.contactStiffness = f.header.contactStiffness;

  world.particleCount = f.particleCount;
  for (int i = 0; i < f.particleCount; ++i) {
    const ParticleRecord& r = f.particles[i];
    Particle& p = world.particles[i];
    copyParticleValues(p, r);
    p.springsAsFirstCount = r.springsAsFirstCount;
    for (int e = 0; e < r.springsAsFirstCount; ++e)
      p.springsAsFirst[e] = &world.springs[r.springsAsFirst[e]];
    p.springsAsSecondCount = r.springsAsSecondCount;
    for (int e = 0; e < r.springsAsSecondCount; ++e)
      p.springsAsSecond[e] = &world.springs[r.springsAsSecond[e]];
    // Breaking counts this down to zero and compares it with minSprings, so a
    // stored value other than the sum would break the wrong number of springs
    // (or overflow).
    p.springCount = r.springsAsFirstCount + r.springsAsSecondCount;
    if (isMarked(p)) p.fixed = 0;
    // A stored cell outside the grid is filed at the nearest edge cell, and
    // the particle records that cell so unlinking finds it in its list.
    p.cell[0] = clampInt(p.cell[0], 0, kGridX - 1);
    p.cell[1] = clampInt(p.cell[1], 0, kGridY - 1);
    p.cell[2] = clampInt(p.cell[2], 0, kGridZ - 1);
    world.pushCell(p.cell, &p);
  }

  world.springCount = f.springCount;
  for (int j = 0; j < f.springCount; ++j) {
    const SpringRecord& r = f.springs[j];
    Spring& s = world.springs[j];
    s.triangleCount = r.triangleCount;
    for (int e = 0; e < r.triangleCount; ++e)
      s.triangles[e] = slot(scene.triangles, r.triangles[e]);
    copySpringValues(s, r);
    s.first = slot(world.particles, r.first);
    s.second = slot(world.particles, r.second);
  }

  scene.triangleCount = f.triangleCount;
  for (int k = 0; k < f.triangleCount; ++k) {
    const TriangleRecord& r = f.triangles[k];
    SkinTriangle& t = scene.triangles[k];
    copyTriangleValues(t, r);
    for (int a = 0; a < 3; ++a) {
      t.edges[a] = slot(world.springs, r.edges[a]);
      t.corners[a] = slot(world.particles, r.corners[a]);
    }
  }

  world.rebuildPairs();
}

// ---------------------------------------------------------------------------
// Writing: the world and scene turned into records, then written field by
// field in the same layout.

class FieldWriter {
 public:
  explicit FieldWriter(ByteWriter& out) : out_(out) {}

  void real(float v) { out_.f32(v); }
  void integer(std::int32_t v) { out_.i32(v); }
  void flag(std::uint8_t v) { out_.u8(v); }
  void vec(const Vec3& v) {
    real(v.x);
    real(v.y);
    real(v.z);
  }
  void color(const Color3& c) {
    real(c.red);
    real(c.green);
    real(c.blue);
  }
  void reference(std::int32_t v, const Reference&) { integer(v); }
  template <int N>
  void list(const std::int32_t (&entries)[N], std::int32_t count, const char*, const Reference&) {
    integer(count);
    for (std::int32_t e = 0; e < count; ++e) integer(entries[e]);
  }
  template <typename R, int N, typename Fields>
  void records(std::int32_t count, const R (&pool)[N], const char*, const char*, Fields fields) {
    integer(count);
    for (std::int32_t i = 0; i < count; ++i) fields(pool[i]);
  }

 private:
  ByteWriter& out_;
};

bool countIn(int count, int capacity) {
  return count >= 0 && count <= capacity;
}

// Pool index of a reference, -1 for none; a reference outside its pool
// cannot be written and clears ok.
template <typename T>
std::int32_t indexIn(const T* ref, const T* pool, int poolSize, bool& ok) {
  if (!ref) return -1;
  if (ref < pool || ref >= pool + poolSize) {
    ok = false;
    return -1;
  }
  return static_cast<std::int32_t>(ref - pool);
}

// False when a count is outside its pool or list or a reference outside its
// pool: such a world has no file the reader would take.
bool capture(const World& world, const Scene& scene, SnapshotFile& f) {
  if (!countIn(world.particleCount, kMaxParticles) || !countIn(world.springCount, kMaxSprings) ||
      !countIn(scene.triangleCount, kMaxSkinTriangles))
    return false;
  bool ok = true;
  f.header.extent = world.extent;
  f.header.cellSize = world.cellSize;
  f.header.inverseCellSize = world.inverseCellSize;
  f.header.gravity = world.gravity;
  f.header.timeStep = world.timeStep;
  f.header.contactDistance = world.contactDistance;
  f.header.contactStiffness = world.contactStiffness;
  f.header.damping = world.damping;

  f.particleCount = world.particleCount;
  for (int i = 0; i < world.particleCount; ++i) {
    const Particle& p = world.particles[i];
    ParticleRecord& r = f.particles[i];
    if (!countIn(p.springsAsFirstCount, kSpringListCapacity) ||
        !countIn(p.springsAsSecondCount, kSpringListCapacity))
      return false;
    copyParticleValues(r, p);
    r.springsAsFirstCount = p.springsAsFirstCount;
    for (int e = 0; e < p.springsAsFirstCount; ++e)
      r.springsAsFirst[e] = indexIn<Spring>(p.springsAsFirst[e], world.springs, kMaxSprings, ok);
    r.springsAsSecondCount = p.springsAsSecondCount;
    for (int e = 0; e < p.springsAsSecondCount; ++e)
      r.springsAsSecond[e] = indexIn<Spring>(p.springsAsSecond[e], world.springs, kMaxSprings, ok);
    r.springCount = p.springCount;
    r.owner = 0;
  }

  f.springCount = world.springCount;
  for (int j = 0; j < world.springCount; ++j) {
    const Spring& s = world.springs[j];
    SpringRecord& r = f.springs[j];
    if (!countIn(s.triangleCount, kTrianglesPerSpring)) return false;
    r.triangleCount = s.triangleCount;
    for (int e = 0; e < s.triangleCount; ++e)
      r.triangles[e] =
          indexIn<SkinTriangle>(s.triangles[e], scene.triangles, kMaxSkinTriangles, ok);
    copySpringValues(r, s);
    r.first = indexIn<Particle>(s.first, world.particles, kMaxParticles, ok);
    r.second = indexIn<Particle>(s.second, world.particles, kMaxParticles, ok);
  }

  f.triangleCount = scene.triangleCount;
  for (int k = 0; k < scene.triangleCount; ++k) {
    const SkinTriangle& t = scene.triangles[k];
    TriangleRecord& r = f.triangles[k];
    copyTriangleValues(r, t);
    for (int a = 0; a < 3; ++a) {
      r.edges[a] = indexIn<Spring>(t.edges[a], world.springs, kMaxSprings, ok);
      r.corners[a] = indexIn<Particle>(t.corners[a], world.particles, kMaxParticles, ok);
    }
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Saving to a path.

// Follows symbolic links from path to the file they end at, which need not
// exist yet. False, with the reason, when a link cannot be read or the
// links go round.
bool resolveLinks(const std::string& path, std::string& target, std::string& why) {
  target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link);
    if (n < 0 || n == static_cast<ssize_t>(sizeof link)) {
      why = "cannot follow the link " + target;
      return false;
    }
    std::string next(link, static_cast<std::size_t>(n));
    // A relative link is relative to the folder holding it.
    const std::size_t slash = target.find_last_of('/');
    if (!next.empty() && next[0] != '/' && slash != std::string::npos)
      next = target.substr(0, slash + 1) + next;
    target = next;
  }
  why = "too many levels of symbolic links";
  return false;
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Earlier builds saved through "<name>.tmp-" and six random characters, and a
// killed save left such a file behind for good; they are removed here.
void removeOldTemporaries(const std::string& target) {
  const std::string folder = folderOf(target);
  const std::size_t slash = target.find_last_of('/');
  const std::string prefix =
      (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

// Opens the one temporary file of a target, created or left by a killed save,
// emptied and locked against a second save running at the same time. -1, with
// the reason, when it cannot be had.
int holdTemporary(const std::string& temp, std::string& why) {
  // No link is followed and no pipe waited on: only a regular file will do.
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    why = "cannot create " + temp + ": " + std::strerror(errno);
    return -1;
  }
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
    ::close(fd);
    why = temp + " is in the way and is not a regular file";
    return -1;
  }
  // A second save holds the lock, or has already renamed the file it locked
  // into place, so that the name now leads elsewhere.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::lstat(temp.c_str(), &named) != 0 ||
      named.st_ino != held.st_ino || named.st_dev != held.st_dev) {
    ::close(fd);
    why = "another save to it is running";
    return -1;
  }
  if (::ftruncate(fd, 0) != 0) {
    why = std::string("cannot empty ") + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// The snapshot written to the open file and flushed; false, with the reason,
// when the world has no valid snapshot (nothing is written then) or writing
// fails.
bool writeSnapshot(const World& world, const Scene& scene, std::FILE* file, std::string& why) {
  if (!file) {
    why = "no file to write to";
    return false;
  }
  if (!capture(world, scene, staged)) {
    why = "a count is outside its pool or list, or a reference outside its pool";
    return false;
  }
  ByteWriter out(fileBytes, sizeof fileBytes);
  FieldWriter writer(out);
  fileFields(writer, staged);
  if (!out.ok()) {
    why = "the snapshot is longer than any snapshot can be";
    return false;
  }
  // Flushing here makes a full disk a failed save rather than a short file.
  if (std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fflush(file) != 0) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool loadSnapshot(World& world, Scene& scene, std::FILE* file) {
  if (!file) return false;
  // Nothing past the longest snapshot can be part of one, so an endless or
  // huge input is read no further.
  std::int64_t size = 0;
  while (size < kMaxSnapshotBytes) {
    const std::size_t got =
        std::fread(fileBytes + size, 1, static_cast<std::size_t>(kMaxSnapshotBytes - size), file);
    if (got == 0) break;
    size += static_cast<std::int64_t>(got);
  }
  if (std::ferror(file)) {
    reportSnapshotRefused(world.diagnostics, "the file could not be read");
    return false;
  }
  ByteReader in(fileBytes, static_cast<std::size_t>(size));
  FieldReader reader(in, world.diagnostics);
  fileFields(reader, staged);
  if (reader.refused() || !checkLinks(staged, world.diagnostics)) return false;
  apply(world, scene, staged);
  return true;
}

bool saveSnapshot(const World& world, const Scene& scene, std::FILE* file) {
  std::string why;
  return writeSnapshot(world, scene, file, why);
}

bool saveSnapshotFile(const World& world, const Scene& scene, const char* path,
                      std::string* failure) {
  std::string why;
  auto fail = [&](const std::string& reason) {
    if (failure) *failure = reason;
    return false;
  };
  if (!path || !*path) return fail("no file named");
  std::string target;
  if (!resolveLinks(path, target, why)) return fail(why);
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    const std::string what = std::string(kindOf(st.st_mode)) + ", not a regular file";
    return fail(target == path ? "it is " + what : "it leads to " + target + ", " + what);
  }
  removeOldTemporaries(target);

  const std::string temp = target + ".tmp";
  const int fd = holdTemporary(temp, why);
  if (fd < 0) return fail(why);
  std::FILE* file = ::fdopen(fd, "wb");
  bool ok = file != nullptr;
  if (!ok) why = "cannot write " + temp;
  ok = ok && writeSnapshot(world, scene, file, why);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    why = std::string("cannot sync ") + temp + ": " + std::strerror(errno);
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    why = std::string("cannot replace it: ") + std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  // The lock is held until here, after the rename on the new target itself.
  // The data is synced already, so closing cannot lose any of it.
  if (file)
    std::fclose(file);
  else
    ::close(fd);
  if (!ok) return fail(why);
  // Make the rename itself durable; a failure here leaves a complete file.
  const int dir = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
