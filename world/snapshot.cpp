#include "world/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Record lengths without their variable lists.
constexpr std::int64_t kHeaderBytes = 56;  // fourteen floats
constexpr std::int64_t kParticleBytes = 105;
constexpr std::int64_t kSpringBytes = 46;
constexpr std::int64_t kTriangleBytes = 49;

// No valid snapshot is longer than this: full pools with full lists. Reading
// stops one byte past it, so an endless or huge input cannot grow the buffer.
constexpr std::int64_t kMaxSnapshotBytes =
    kHeaderBytes + 4 + kMaxParticles * (kParticleBytes + 8 * kSpringListCapacity) + 4 +
    kMaxSprings * (kSpringBytes + 4 * kTrianglesPerSpring) + 4 + kMaxSkinTriangles * kTriangleBytes;

// Loading runs between frames on the main thread only; static storage keeps
// the particle world free of allocation.
unsigned char fileBytes[kMaxSnapshotBytes + 1];
std::int64_t particleOffset[kMaxParticles];
std::int64_t springOffset[kMaxSprings];
std::uint8_t springListed[kMaxSprings];

std::int32_t getInt(const unsigned char* b) {
  std::uint32_t v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                    std::uint32_t{b[3]} << 24;
  return static_cast<std::int32_t>(v);
}

float getFloat(const unsigned char* b) {
  std::uint32_t v = static_cast<std::uint32_t>(getInt(b));
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Where the load in progress reports: the loading world's diagnostics.
std::FILE* refusalLog = nullptr;

// One line per refused file, written at once (the debug file is unbuffered).
__attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
  if (!refusalLog) return;
  char reason[200];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  std::fprintf(refusalLog, "snapshot refused: %s\n", reason);
}

// Bounds-checked view of the file bytes. Every length is compared against
// what is left in 64 bits, so no count can carry the cursor past the end.
struct Cursor {
  const unsigned char* data;
  std::int64_t size;
  std::int64_t at = 0;

  bool has(std::int64_t n) const { return n >= 0 && n <= size - at; }
  std::int32_t readInt() {
    std::int32_t v = getInt(data + at);
    at += 4;
    return v;
  }
};

bool validReference(std::int32_t ref, int poolSize) {
  return ref >= -1 && ref < poolSize;
}

// Offsets inside a particle record with list counts f and s.
struct ParticleLayout {
  std::int64_t f, s;
  std::int64_t firstList() const { return 84; }
  std::int64_t secondCount() const { return 84 + 4 * f; }
  std::int64_t secondList() const { return 88 + 4 * f; }
  std::int64_t tail() const { return 88 + 4 * (f + s); }
};

// Offsets inside a spring record with n triangles.
struct SpringLayout {
  std::int64_t n;
  std::int64_t tail() const { return 4 + 4 * n; }
  std::int64_t active() const { return tail() + 20; }
  std::int64_t first() const { return tail() + 34; }
  std::int64_t second() const { return tail() + 38; }
};

struct Counts {
  std::int32_t particles = 0;
  std::int32_t springs = 0;
  std::int32_t triangles = 0;
  std::int64_t trianglesAt = 0;
};

// First pass: structure, counts and the range of every reference.
bool checkLayout(Cursor& c, Counts& counts) {
  if (!c.has(kHeaderBytes + 4)) {
    refuse("the file ends inside the world parameters");
    return false;
  }
  c.at = kHeaderBytes;
  counts.particles = c.readInt();
  if (counts.particles < 0 || counts.particles > kMaxParticles) {
    refuse("particle count %d outside 0..%d", counts.particles, kMaxParticles);
    return false;
  }
  for (int i = 0; i < counts.particles; ++i) {
    particleOffset[i] = c.at;
    const unsigned char* r = c.data + c.at;
    if (!c.has(84)) {
      refuse("the file ends inside particle %d", i);
      return false;
    }
    ParticleLayout l{getInt(r + 80), 0};
    if (l.f < 0 || l.f > kSpringListCapacity) {
      refuse("particle %d lists %lld springs as first, outside 0..%d", i, (long long)l.f,
             kSpringListCapacity);
      return false;
    }
    if (!c.has(l.secondList())) {
      refuse("the file ends inside particle %d", i);
      return false;
    }
    l.s = getInt(r + l.secondCount());
    if (l.s < 0 || l.s > kSpringListCapacity) {
      refuse("particle %d lists %lld springs as second, outside 0..%d", i, (long long)l.s,
             kSpringListCapacity);
      return false;
    }
    if (!c.has(kParticleBytes + 4 * (l.f + l.s))) {
      refuse("the file ends inside particle %d", i);
      return false;
    }
    for (std::int64_t e = 0; e < l.f + l.s; ++e) {
      std::int64_t at = e < l.f ? l.firstList() + 4 * e : l.secondList() + 4 * (e - l.f);
      std::int32_t ref = getInt(r + at);
      if (ref < 0 || ref >= kMaxSprings) {
        refuse("particle %d lists spring %d, outside 0..%d", i, ref, kMaxSprings - 1);
        return false;
      }
    }
    std::int32_t next = getInt(r + l.tail() + 4);
    if (!validReference(next, kMaxParticles)) {
      refuse("particle %d names next particle %d, outside -1..%d", i, next, kMaxParticles - 1);
      return false;
    }
    c.at += kParticleBytes + 4 * (l.f + l.s);
  }

  if (!c.has(4)) {
    refuse("the file ends before the spring count");
    return false;
  }
  counts.springs = c.readInt();
  if (counts.springs < 0 || counts.springs > kMaxSprings) {
    refuse("spring count %d outside 0..%d", counts.springs, kMaxSprings);
    return false;
  }
  for (int j = 0; j < counts.springs; ++j) {
    springOffset[j] = c.at;
    const unsigned char* r = c.data + c.at;
    if (!c.has(4)) {
      refuse("the file ends inside spring %d", j);
      return false;
    }
    SpringLayout l{getInt(r)};
    if (l.n < 0 || l.n > kTrianglesPerSpring) {
      refuse("spring %d lists %lld triangles, outside 0..%d", j, (long long)l.n,
             kTrianglesPerSpring);
      return false;
    }
    if (!c.has(kSpringBytes + 4 * l.n)) {
      refuse("the file ends inside spring %d", j);
      return false;
    }
    for (std::int64_t e = 0; e < l.n; ++e) {
      std::int32_t ref = getInt(r + 4 + 4 * e);
      if (!validReference(ref, kMaxSkinTriangles)) {
        refuse("spring %d lists triangle %d, outside -1..%d", j, ref, kMaxSkinTriangles - 1);
        return false;
      }
    }
    std::int32_t ends[2] = {getInt(r + l.first()), getInt(r + l.second())};
    for (std::int32_t end : ends) {
      if (!validReference(end, kMaxParticles)) {
        refuse("spring %d names particle %d, outside -1..%d", j, end, kMaxParticles - 1);
        return false;
      }
    }
    c.at += kSpringBytes + 4 * l.n;
  }

  if (!c.has(4)) {
    refuse("the file ends before the triangle count");
    return false;
  }
  counts.triangles = c.readInt();
  if (counts.triangles < 0 || counts.triangles > kMaxSkinTriangles) {
    refuse("triangle count %d outside 0..%d", counts.triangles, kMaxSkinTriangles);
    return false;
  }
  counts.trianglesAt = c.at;
  for (int k = 0; k < counts.triangles; ++k) {
    if (!c.has(kTriangleBytes)) {
      refuse("the file ends inside triangle %d", k);
      return false;
    }
    const unsigned char* r = c.data + c.at;
    for (int e = 0; e < 3; ++e) {
      std::int32_t edge = getInt(r + 24 + 4 * e);
      if (!validReference(edge, kMaxSprings)) {
        refuse("triangle %d names spring %d, outside -1..%d", k, edge, kMaxSprings - 1);
        return false;
      }
      // A corner may be none, like every reference; the draw skips such a
      // triangle.
      std::int32_t corner = getInt(r + 36 + 4 * e);
      if (!validReference(corner, kMaxParticles)) {
        refuse("triangle %d names corner particle %d, outside -1..%d", k, corner,
               kMaxParticles - 1);
        return false;
      }
    }
    c.at += kTriangleBytes;
  }
  // There is no header or length field, so bytes past the last triangle mean
  // the counts do not describe this file.
  if (c.at != c.size) {
    refuse("%lld bytes follow the last triangle", (long long)(c.size - c.at));
    return false;
  }
  return true;
}

// Second pass: the links that breaking walks until a list empties. A list
// entry that does not name its particle back, or a triangle that does not
// name its spring back, would never be removed and would loop forever.
bool checkLinks(const unsigned char* data, const Counts& counts) {
  std::memset(springListed, 0, sizeof springListed);
  for (int i = 0; i < counts.particles; ++i) {
    const unsigned char* r = data + particleOffset[i];
    ParticleLayout l{getInt(r + 80), 0};
    l.s = getInt(r + l.secondCount());
    for (std::int64_t e = 0; e < l.f + l.s; ++e) {
      bool asFirst = e < l.f;
      std::int32_t ref =
          getInt(r + (asFirst ? l.firstList() + 4 * e : l.secondList() + 4 * (e - l.f)));
      if (ref >= counts.springs) {
        refuse("particle %d lists spring %d, which the file does not hold", i, ref);
        return false;
      }
      const unsigned char* s = data + springOffset[ref];
      SpringLayout sl{getInt(s)};
      std::int32_t end = getInt(s + (asFirst ? sl.first() : sl.second()));
      if (end != i) {
        refuse("particle %d lists spring %d, whose %s end is particle %d", i, ref,
               asFirst ? "first" : "second", end);
        return false;
      }
      springListed[ref] = 1;
    }
  }
  for (int j = 0; j < counts.springs; ++j) {
    const unsigned char* r = data + springOffset[j];
    SpringLayout l{getInt(r)};
    std::int32_t first = getInt(r + l.first());
    std::int32_t second = getInt(r + l.second());
    // The step, breaking and drawing reach both ends of an active or listed
    // spring, and breaking finds it through the end earlier in the pool.
    if (r[l.active()] != 0 || springListed[j]) {
      if (first < 0 || second < 0) {
        refuse("spring %d is in use but has no particle at one end", j);
        return false;
      }
      if (first > second) {
        refuse("spring %d has first particle %d after second particle %d", j, first, second);
        return false;
      }
    }
    for (std::int64_t e = 0; e < l.n; ++e) {
      std::int32_t ref = getInt(r + 4 + 4 * e);
      if (ref < 0) continue;
      if (ref >= counts.triangles) {
        refuse("spring %d lists triangle %d, which the file does not hold", j, ref);
        return false;
      }
      const unsigned char* t = data + counts.trianglesAt + kTriangleBytes * ref;
      if (getInt(t + 24) != j && getInt(t + 28) != j && getInt(t + 32) != j) {
        refuse("spring %d lists triangle %d, which does not have it as an edge", j, ref);
        return false;
      }
    }
  }
  return true;
}

void readVec(const unsigned char* b, Vec3& v) {
  v.x = getFloat(b);
  v.y = getFloat(b + 4);
  v.z = getFloat(b + 8);
}

void readColor(const unsigned char* b, Color3& c) {
  c.red = getFloat(b);
  c.green = getFloat(b + 4);
  c.blue = getFloat(b + 8);
}

int clampInt(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Only runs on a file both passes accepted, so nothing here can fail.
void apply(World& world, Scene& scene, const unsigned char* data, const Counts& counts) {
  world.clearGrid();
  readVec(data, world.extent);
  readVec(data + 12, world.cellSize);
  readVec(data + 24, world.inverseCellSize);
  // Offset 36 holds gravity and offset 52 damping: both stay as they are.
  world.timeStep = getFloat(data + 40);
  world.contactDistance = getFloat(data + 44);
  world.contactStiffness = getFloat(data + 48);

  world.particleCount = counts.particles;
  for (int i = 0; i < counts.particles; ++i) {
    const unsigned char* r = data + particleOffset[i];
    Particle& p = world.particles[i];
    readVec(r, p.position);
    readVec(r + 12, p.velocity);
    readVec(r + 24, p.impulse);
    p.active = r[36];
    p.visible = r[37];
    readColor(r + 38, p.color);
    p.size = getFloat(r + 50);
    p.fixed = r[54];
    for (int a = 0; a < 3; ++a) p.cell[a] = getInt(r + 55 + 4 * a);
    p.spawnCheck = r[67];
    readVec(r + 68, p.spawnPosition);
    ParticleLayout l{getInt(r + 80), 0};
    l.s = getInt(r + l.secondCount());
    p.springsAsFirstCount = static_cast<int>(l.f);
    for (std::int64_t e = 0; e < l.f; ++e)
      p.springsAsFirst[e] = &world.springs[getInt(r + l.firstList() + 4 * e)];
    p.springsAsSecondCount = static_cast<int>(l.s);
    for (std::int64_t e = 0; e < l.s; ++e)
      p.springsAsSecond[e] = &world.springs[getInt(r + l.secondList() + 4 * e)];
    const unsigned char* tail = r + l.tail();
    p.springCount = getInt(tail);
    p.nextInCell = getInt(tail + 4);
    p.minSprings = getInt(tail + 8);
    p.collapsed = tail[12];
    // tail + 13: the owner body, meaningless outside the run that wrote it.
    if (isMarked(p)) p.fixed = 0;
    // A stored cell outside the grid is filed at the nearest edge cell, and
    // the particle records that cell so unlinking finds it in its list.
    p.cell[0] = clampInt(p.cell[0], 0, kGridX - 1);
    p.cell[1] = clampInt(p.cell[1], 0, kGridY - 1);
    p.cell[2] = clampInt(p.cell[2], 0, kGridZ - 1);
    world.pushCell(p.cell, &p);
  }

  world.springCount = counts.springs;
  for (int j = 0; j < counts.springs; ++j) {
    const unsigned char* r = data + springOffset[j];
    Spring& s = world.springs[j];
    SpringLayout l{getInt(r)};
    s.triangleCount = static_cast<int>(l.n);
    for (std::int64_t e = 0; e < l.n; ++e) {
      std::int32_t ref = getInt(r + 4 + 4 * e);
      s.triangles[e] = ref < 0 ? nullptr : &scene.triangles[ref];
    }
    const unsigned char* tail = r + l.tail();
    s.restLength = getFloat(tail);
    s.minLength = getFloat(tail + 4);
    s.breakLength = getFloat(tail + 8);
    s.stiffness = getFloat(tail + 12);
    s.impulseStiffness = getFloat(tail + 16);
    s.active = tail[20];
    s.visible = tail[21];
    readColor(tail + 22, s.color);
    std::int32_t first = getInt(tail + 34);
    std::int32_t second = getInt(tail + 38);
    s.first = first < 0 ? nullptr : &world.particles[first];
    s.second = second < 0 ? nullptr : &world.particles[second];
  }

  scene.triangleCount = counts.triangles;
  for (int k = 0; k < counts.triangles; ++k) {
    const unsigned char* r = data + counts.trianglesAt + kTriangleBytes * k;
    SkinTriangle& t = scene.triangles[k];
    for (int a = 0; a < 3; ++a) {
      t.texS[a] = getFloat(r + 4 * a);
      t.texT[a] = getFloat(r + 12 + 4 * a);
      std::int32_t edge = getInt(r + 24 + 4 * a);
      t.edges[a] = edge < 0 ? nullptr : &world.springs[edge];
      std::int32_t corner = getInt(r + 36 + 4 * a);
      t.corners[a] = corner < 0 ? nullptr : &world.particles[corner];
    }
    t.visible = r[48];
  }

  world.rebuildPairs();
}

// Buffered little-endian output with a sticky failure flag.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) {}

  void putInt(std::int32_t v) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                          static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    put(b, 4);
  }
  void putFloat(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    putInt(static_cast<std::int32_t>(u));
  }
  void putByte(std::uint8_t v) { put(&v, 1); }
  void putVec(const Vec3& v) {
    putFloat(v.x);
    putFloat(v.y);
    putFloat(v.z);
  }
  void putColor(const Color3& c) {
    putFloat(c.red);
    putFloat(c.green);
    putFloat(c.blue);
  }
  void fail() { ok_ = false; }
  bool finish() {
    drain();
    return ok_;
  }

 private:
  void put(const unsigned char* b, std::size_t n) {
    if (used_ + n > sizeof buffer_) drain();
    std::memcpy(buffer_ + used_, b, n);
    used_ += n;
  }
  void drain() {
    if (ok_ && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) ok_ = false;
    used_ = 0;
  }

  std::FILE* file_;
  unsigned char buffer_[16384];
  std::size_t used_ = 0;
  bool ok_ = true;
};

// Pool index of a reference, -1 for none; a reference outside the pool
// cannot be written and fails the save.
template <typename T>
std::int32_t indexIn(const T* ref, const T* pool, int poolSize, Output& out) {
  if (!ref) return -1;
  if (ref < pool || ref >= pool + poolSize) {
    out.fail();
    return -1;
  }
  return static_cast<std::int32_t>(ref - pool);
}

bool countIn(int count, int capacity) {
  return count >= 0 && count <= capacity;
}

}  // namespace

bool loadSnapshot(World& world, Scene& scene, std::FILE* file) {
  if (!file) return false;
  refusalLog = world.diagnostics;
  std::int64_t size = 0;
  while (size < kMaxSnapshotBytes + 1) {
    std::size_t got = std::fread(fileBytes + size, 1,
                                 static_cast<std::size_t>(kMaxSnapshotBytes + 1 - size), file);
    if (got == 0) break;
    size += static_cast<std::int64_t>(got);
  }
  if (std::ferror(file)) {
    refuse("the file could not be read");
    return false;
  }
  if (size > kMaxSnapshotBytes) {
    refuse("the file is longer than any snapshot (%lld bytes)", (long long)kMaxSnapshotBytes);
    return false;
  }
  Cursor cursor{fileBytes, size};
  Counts counts;
  if (!checkLayout(cursor, counts) || !checkLinks(fileBytes, counts)) return false;
  apply(world, scene, fileBytes, counts);
  return true;
}

bool saveSnapshot(const World& world, const Scene& scene, std::FILE* file) {
  if (!file) return false;
  if (!countIn(world.particleCount, kMaxParticles) || !countIn(world.springCount, kMaxSprings) ||
      !countIn(scene.triangleCount, kMaxSkinTriangles))
    return false;
  Output out(file);
  out.putVec(world.extent);
  out.putVec(world.cellSize);
  out.putVec(world.inverseCellSize);
  out.putFloat(world.gravity);
  out.putFloat(world.timeStep);
  out.putFloat(world.contactDistance);
  out.putFloat(world.contactStiffness);
  out.putFloat(world.damping);

  out.putInt(world.particleCount);
  for (int i = 0; i < world.particleCount; ++i) {
    const Particle& p = world.particles[i];
    if (!countIn(p.springsAsFirstCount, kSpringListCapacity) ||
        !countIn(p.springsAsSecondCount, kSpringListCapacity))
      return false;
    out.putVec(p.position);
    out.putVec(p.velocity);
    out.putVec(p.impulse);
    out.putByte(p.active);
    out.putByte(p.visible);
    out.putColor(p.color);
    out.putFloat(p.size);
    out.putByte(p.fixed);
    for (int a = 0; a < 3; ++a) out.putInt(p.cell[a]);
    out.putByte(p.spawnCheck);
    out.putVec(p.spawnPosition);
    out.putInt(p.springsAsFirstCount);
    for (int e = 0; e < p.springsAsFirstCount; ++e)
      out.putInt(indexIn<Spring>(p.springsAsFirst[e], world.springs, kMaxSprings, out));
    out.putInt(p.springsAsSecondCount);
    for (int e = 0; e < p.springsAsSecondCount; ++e)
      out.putInt(indexIn<Spring>(p.springsAsSecond[e], world.springs, kMaxSprings, out));
    out.putInt(p.springCount);
    out.putInt(p.nextInCell);
    out.putInt(p.minSprings);
    out.putByte(p.collapsed);
    out.putInt(0);  // owner body
  }

  out.putInt(world.springCount);
  for (int j = 0; j < world.springCount; ++j) {
    const Spring& s = world.springs[j];
    if (!countIn(s.triangleCount, kTrianglesPerSpring)) return false;
    out.putInt(s.triangleCount);
    for (int e = 0; e < s.triangleCount; ++e)
      out.putInt(indexIn<SkinTriangle>(s.triangles[e], scene.triangles, kMaxSkinTriangles, out));
    out.putFloat(s.restLength);
    out.putFloat(s.minLength);
    out.putFloat(s.breakLength);
    out.putFloat(s.stiffness);
    out.putFloat(s.impulseStiffness);
    out.putByte(s.active);
    out.putByte(s.visible);
    out.putColor(s.color);
    out.putInt(indexIn<Particle>(s.first, world.particles, kMaxParticles, out));
    out.putInt(indexIn<Particle>(s.second, world.particles, kMaxParticles, out));
  }

  out.putInt(scene.triangleCount);
  for (int k = 0; k < scene.triangleCount; ++k) {
    const SkinTriangle& t = scene.triangles[k];
    for (int a = 0; a < 3; ++a) out.putFloat(t.texS[a]);
    for (int a = 0; a < 3; ++a) out.putFloat(t.texT[a]);
    for (int a = 0; a < 3; ++a)
      out.putInt(indexIn<Spring>(t.edges[a], world.springs, kMaxSprings, out));
    for (int a = 0; a < 3; ++a)
      out.putInt(indexIn<Particle>(t.corners[a], world.particles, kMaxParticles, out));
    out.putByte(t.visible);
  }
  // Flushing here makes a full disk a failed save rather than a short file.
  return out.finish() && std::fflush(file) == 0;
}

bool saveSnapshotFile(const World& world, const Scene& scene, const char* path) {
  if (!path || !*path) return false;
  std::string temp = std::string(path) + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file private to its owner; give it the mode a plain
  // fopen would have.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  bool ok = saveSnapshot(world, scene, file);
  ok = std::fflush(file) == 0 && ok;
  ok = ::fsync(fd) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here leaves a complete file.
  std::string folder = path;
  std::size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : folder.substr(0, slash));
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
