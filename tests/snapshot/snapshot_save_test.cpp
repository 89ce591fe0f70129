/*
 * Tests that a world and its scene, saved as a snapshot and read back, keep their values bit for
 * bit, and that saving to a path either replaces the old file whole or leaves it as it was. The
 * tests fill one shared world and scene, then save them to a stream or to a file under data/ and
 * compare bytes, fields or folder contents. The fixture must have run first: it resets that shared
 * state and moves the process into a fresh folder, which is what the relative paths count from.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bodies/body.h"
#include "model/builders.h"
#include "model/model.h"
#include "model/placement.h"
#include "tests/snapshot/snapshot_bytes.h"
#include "tools/sim/box_model.h"
#include "world/diagnostics.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

namespace fs = std::filesystem;

namespace {

// The tests' own world, scene and log stream; each test starts them afresh.
std::unique_ptr<World> ownedWorld = std::make_unique<World>();
std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
// These references stay valid for the whole run because the owning pointers are never reset; a
// fresh start calls init() on the same objects.
World& world = *ownedWorld;
Scene& scene = *ownedScene;
LogStream logStream;

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals a copy with the same bits. Padding
// bytes are compared too, so use it only on types that have none.
template <typename T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Flushing first pushes out buffered writes, and the rewind makes it return the whole file
// wherever the position was. The position ends up at the end, so a stream still being written,
// such as the diagnostics, simply goes on from there.
std::vector<unsigned char> readAll(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  std::size_t n;
  // A short read is not the end, only a zero one is: 5000 bytes arrive as 4096, then 904, then 0.
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

// A file that can't be opened gives an empty vector, the same as an empty file, so compare the
// result with bytes known not to be empty.
std::vector<unsigned char> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Saves the world as it is at the moment of the call. Tests use the result as the expected content
// of a saved file, so the world must not change between the two saves.
std::vector<unsigned char> savedBytes() {
  std::FILE* f = std::tmpfile();
  EXPECT_TRUE(saveSnapshot(world, scene, f));
  std::vector<unsigned char> bytes = readAll(f);
  std::fclose(f);
  return bytes;
}

bool loadBytes(const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Takes the position back to the first byte; C also requires a reposition or flush between
  // writing and reading the same stream.
  std::rewind(f);
  bool ok = loadSnapshot(world, scene, f);
  std::fclose(f);
  return ok;
}

// Copies the bytes because an offset in the file need not be aligned for a float. There is no
// bounds check: the caller must know that at + 4 bytes exist.
float floatAt(const std::vector<unsigned char>& b, std::size_t at) {
  float f;
  std::memcpy(&f, b.data() + at, 4);
  return f;
}

// Each test runs in a fresh folder with a data/ subfolder, where placement
// writes its log and snapshots are saved.
class SnapshotSave : public ::testing::Test {
 protected:
  void SetUp() override {
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    // Has to be a writable array: mkdtemp replaces the X's in place, so afterwards it holds the
    // folder's real name.
    char pattern[] = "/tmp/vardelix-snapshot-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Must be read before the change of folder, since TearDown returns here.
    previous_ = fs::current_path();
    fs::current_path(folder_);
    fs::create_directory("data");
    debug_ = std::tmpfile();
    world.diagnostics = debug_;
  }
  // The order matters. The world lets go of the stream before it is closed, and the process leaves
  // the folder before it is deleted; otherwise the next SetUp would ask for a current folder that
  // no longer exists.
  void TearDown() override {
    world.diagnostics = nullptr;
    std::fclose(debug_);
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }

  // All diagnostics written since SetUp; tests append it to a failed save or load to show the
  // reason.
  std::string debugText() {
    std::vector<unsigned char> b = readAll(debug_);
    return {b.begin(), b.end()};
  }

  fs::path folder_, previous_;
  std::FILE* debug_ = nullptr;
};

TEST_F(SnapshotSave, LoadThenSaveGivesBackTheSameBytes) {
  SnapshotPlan s = smallSnapshot();
  // The fields get values of their own, many of them unlike their neighbours', so that one dropped
  // or swapped on the way through the world changes the bytes.
  s.timeStep = 0.04f;
  s.particles[0].velocity = {0.5f, -1.25f, 3};
  s.particles[0].impulse = {-2, 0, 1e-7f};
  s.particles[0].minSprings = 1;
  s.particles[0].collapsed = 1;
  s.particles[1].fixed = 1;
  s.particles[1].spawnCheck = 1;
  s.particles[1].size = 40;
  s.particles[2].color = {0.25f, 0.99f, 0.5f};  // marked, stored unfixed
  s.particles[2].visible = 0;
  s.springs[1].visible = 1;
  s.springs[1].color = {1, 0, 0.5f};
  s.springs[2].restLength = 7.5f;
  s.triangles[0].texT[2] = 0.75f;
  std::vector<unsigned char> bytes = s.bytes();
  ASSERT_TRUE(loadBytes(bytes));
  EXPECT_EQ(savedBytes(), bytes);
}

TEST_F(SnapshotSave, WritesGravityAndDampingFromTheWorldAndNoOwnerBody) {
  Body owner;
  Particle* p = world.createParticle(10, 20, 30);
  p->body = &owner;
  world.gravity = -0.25f;
  world.damping = 0.5f;
  std::vector<unsigned char> bytes = savedBytes();
  // One particle and no springs or triangles make 60 + 105 + 4 + 4 = 173 bytes. It is an ASSERT
  // because the reads below use fixed offsets without checking them.
  ASSERT_EQ(bytes.size(), 60u + 105u + 4u + 4u);
  EXPECT_EQ(floatAt(bytes, 36), -0.25f);
  EXPECT_EQ(floatAt(bytes, 52), 0.5f);
  // The particle's record starts at 60 with its position, so y, the second float, is at 64.
  EXPECT_EQ(floatAt(bytes, 60 + 4), 20.0f);
  const unsigned char zeros[4] = {0, 0, 0, 0};
  // The last four bytes of the 105-byte record, 101 to 104, stay zero although the particle has an
  // owner: a pointer would mean nothing to a later run.
  EXPECT_EQ(std::memcmp(bytes.data() + 60 + 101, zeros, 4), 0);
}

// Hands pred the index, not the element, so one helper serves particles, springs and triangles
// alike.
int countIf(int n, auto pred) {
  int c = 0;
  for (int i = 0; i < n; ++i)
    if (pred(i)) ++c;
  return c;
}

// Two placed box models, one released and one still fixed, a projectile, a
// few broken springs with their torn skin and a collapsed particle, after
// some steps: every field the file carries comes back bit for bit.
TEST_F(SnapshotSave, RoundTripOfAPlacedWorldIsBitIdentical) {
  Model box;
  buildBoxModel(box, 40.0f);
  Body* released = placeModelInNewBody(world, scene, logStream, box, 200, 100, 200);
  ASSERT_NE(released, nullptr);
  // Must come between the two placements: it releases what is fixed so far, so the second box is
  // the one left fixed for the check below.
  releaseFixed(world);
  ASSERT_NE(placeModelInNewBody(world, scene, logStream, box, 500, 0, 500), nullptr);
  Particle* marked =
      world.createParticle(220, 200, 220, 1, Color3{0.0f, markerGreen, 0.0f}, 10.0f, 0, 1);
  ASSERT_NE(marked, nullptr);
  marked->velocity = {0, -5, 0};
  for (int n = 0; n < 20; ++n) world.step();

  // Puts the victim's threshold one below its present spring count, so that losing springs can
  // collapse it. The count must exceed 1 to keep the threshold at 1 or more.
  Particle* victim = released->firstParticle;
  ASSERT_GT(victim->springCount, 1);
  victim->minSprings = victim->springCount - 1;
  // The victim may be only the second end of its springs, in which case its first list is empty
  // and has no element 0.
  Spring* cut =
      victim->springsAsFirstCount > 0 ? victim->springsAsFirst[0] : victim->springsAsSecond[0];
  world.breakSpring(cut);
  // Relies on the body's springs lying in a row from firstSpring and numbering at least 41.
  world.breakSpring(released->firstSpring + 40);
  for (int n = 0; n < 10; ++n) world.step();

  // Without these four checks the comparison could pass on a world that has no broken spring,
  // hidden triangle, collapsed particle or fixed particle, and so prove nothing about those
  // fields.
  ASSERT_GT(countIf(world.springCount, [](int j) { return !world.springs[j].active; }), 0);
  ASSERT_GT(countIf(scene.triangleCount, [](int k) { return !scene.triangles[k].visible; }), 0);
  ASSERT_GT(countIf(world.particleCount, [](int i) { return world.particles[i].collapsed; }), 0);
  ASSERT_GT(countIf(world.particleCount, [](int i) { return world.particles[i].fixed; }), 0);

  ASSERT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy")) << debugText();

  const int n = world.particleCount, m = world.springCount, t = scene.triangleCount;
  // Copied by value because the init below resets the originals.
  std::vector<Particle> particles(world.particles, world.particles + n);
  std::vector<Spring> springs(world.springs, world.springs + m);
  std::vector<SkinTriangle> triangles(scene.triangles, scene.triangles + t);
  Vec3 extent = world.extent, cellSize = world.cellSize, inverse = world.inverseCellSize;
  float timeStep = world.timeStep, distance = world.contactDistance;
  float stiffness = world.contactStiffness;

  // Wipes the run's state before loading, so a field the loader misses shows its initial value
  // instead of a leftover that happens to match.
  world.init(1000, 1000, 1000, 10, 10, 10);
  scene.init();
  std::FILE* f = std::fopen("data/saved.phy", "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(loadSnapshot(world, scene, f)) << debugText();
  std::fclose(f);

  // The counts are ASSERTs because the loops below index both sides up to n, m and t.
  ASSERT_EQ(world.particleCount, n);
  ASSERT_EQ(world.springCount, m);
  ASSERT_EQ(scene.triangleCount, t);
  EXPECT_TRUE(sameBits(world.extent, extent));
  EXPECT_TRUE(sameBits(world.cellSize, cellSize));
  EXPECT_TRUE(sameBits(world.inverseCellSize, inverse));
  EXPECT_TRUE(sameBits(world.timeStep, timeStep));
  EXPECT_TRUE(sameBits(world.contactDistance, distance));
  EXPECT_TRUE(sameBits(world.contactStiffness, stiffness));

  for (int i = 0; i < n; ++i) {
    const Particle& a = particles[i];
    const Particle& b = world.particles[i];
    SCOPED_TRACE("particle " + std::to_string(i));
    EXPECT_TRUE(sameBits(a.position, b.position));
    EXPECT_TRUE(sameBits(a.velocity, b.velocity));
    EXPECT_TRUE(sameBits(a.impulse, b.impulse));
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_TRUE(sameBits(a.color, b.color));
    EXPECT_TRUE(sameBits(a.size, b.size));
    EXPECT_EQ(a.fixed, b.fixed);
    EXPECT_TRUE(sameBits(a.cell, b.cell));
    EXPECT_EQ(a.spawnCheck, b.spawnCheck);
    EXPECT_TRUE(sameBits(a.spawnPosition, b.spawnPosition));
    ASSERT_EQ(a.springsAsFirstCount, b.springsAsFirstCount);
    ASSERT_EQ(a.springsAsSecondCount, b.springsAsSecondCount);
    // The entries are pointers to springs. They can be equal because the reload fills the same
    // world object, putting each spring back at its old address.
    for (int e = 0; e < a.springsAsFirstCount; ++e)
      EXPECT_EQ(a.springsAsFirst[e], b.springsAsFirst[e]);
    for (int e = 0; e < a.springsAsSecondCount; ++e)
      EXPECT_EQ(a.springsAsSecond[e], b.springsAsSecond[e]);
    EXPECT_EQ(a.springCount, b.springCount);
    EXPECT_EQ(a.minSprings, b.minSprings);
    EXPECT_EQ(a.collapsed, b.collapsed);
    // nextInCell is rebuilt by the refiling: the particle must be in the
    // list its cell names.
    bool listed = false;
    // Flattens the three cell indices into one list number: if kGridY and kGridZ were both 10,
    // cell {2, 3, 4} would be list 234. A negative index ends the list.
    for (int q = world.grid.head((b.cell[0] * kGridY + b.cell[1]) * kGridZ + b.cell[2]); q >= 0;
         q = world.particles[q].nextInCell)
      listed = listed || q == i;
    EXPECT_TRUE(listed);
    EXPECT_EQ(b.body, nullptr);  // owner bodies do not outlive their run
  }
  for (int j = 0; j < m; ++j) {
    const Spring& a = springs[j];
    const Spring& b = world.springs[j];
    SCOPED_TRACE("spring " + std::to_string(j));
    ASSERT_EQ(a.triangleCount, b.triangleCount);
    for (int e = 0; e < a.triangleCount; ++e) EXPECT_EQ(a.triangles[e], b.triangles[e]);
    EXPECT_TRUE(sameBits(a.restLength, b.restLength));
    EXPECT_TRUE(sameBits(a.minLength, b.minLength));
    EXPECT_TRUE(sameBits(a.breakLength, b.breakLength));
    EXPECT_TRUE(sameBits(a.stiffness, b.stiffness));
    EXPECT_TRUE(sameBits(a.impulseStiffness, b.impulseStiffness));
    EXPECT_EQ(a.active, b.active);
    EXPECT_EQ(a.visible, b.visible);
    EXPECT_TRUE(sameBits(a.color, b.color));
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
  }
  for (int k = 0; k < t; ++k) {
    const SkinTriangle& a = triangles[k];
    const SkinTriangle& b = scene.triangles[k];
    SCOPED_TRACE("triangle " + std::to_string(k));
    EXPECT_TRUE(sameBits(a.texS, b.texS));
    EXPECT_TRUE(sameBits(a.texT, b.texT));
    for (int e = 0; e < 3; ++e) {
      EXPECT_EQ(a.edges[e], b.edges[e]);
      EXPECT_EQ(a.corners[e], b.corners[e]);
    }
    EXPECT_EQ(a.visible, b.visible);
  }
}

TEST_F(SnapshotSave, SaveFileReplacesTheOldFileAndLeavesNoTemporary) {
  world.createParticle(10, 20, 30);
  { std::ofstream("data/saved.phy") << "old"; }
  ASSERT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy"));
  // Saving to a path and saving to a stream must produce the same bytes.
  EXPECT_EQ(readFile("data/saved.phy"), savedBytes());
  // The one entry expected is saved.phy itself; a temporary file left behind would make it two.
  int entries = 0;
  for (const auto& e : fs::directory_iterator("data"))
    if (e.path().filename() != "placementTest.txt") ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SnapshotSave, FailedSaveKeepsTheOldFileAndRemovesTheTemporary) {
  { std::ofstream("data/saved.phy") << "old"; }
  // A world the reader would refuse is not written.
  world.springCount = kMaxSprings + 1;
  EXPECT_FALSE(saveSnapshotFile(world, scene, "data/saved.phy"));
  // Restores the true count, as this test creates no springs. It also makes the last save below
  // fail for its missing folder and not for the spring count.
  world.springCount = 0;
  std::vector<unsigned char> old{'o', 'l', 'd'};
  EXPECT_EQ(readFile("data/saved.phy"), old);
  int entries = 0;
  for (const auto& e : fs::directory_iterator("data")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(saveSnapshotFile(world, scene, "missing/saved.phy"));
}

// Everything in data/ but the placement log.
std::vector<std::string> dataEntries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator("data"))
    if (e.path().filename() != "placementTest.txt") names.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted to be compared as a list.
  std::sort(names.begin(), names.end());
  return names;
}

// A link keeps leading where it led: the file it names gets the snapshot,
// whether it exists yet or not, and a relative link counts from its folder.
TEST_F(SnapshotSave, SavingThroughALinkWritesTheFileItLeadsTo) {
  world.createParticle(10, 20, 30);
  fs::create_directory("real");
  { std::ofstream("real/kept.phy") << "old"; }
  // leadsTo is the text stored in the link and counts from the link's folder; target is the same
  // file seen from the working folder.
  struct Case {
    const char* link;
    const char* leadsTo;
    const char* target;
  };
  // The first link leads to an existing file, the second to one that the save has to create.
  const Case cases[] = {{"data/saved.phy", "../real/kept.phy", "real/kept.phy"},
                        {"data/new.phy", "../real/new.phy", "real/new.phy"}};
  for (const Case& c : cases) {
    fs::create_symlink(c.leadsTo, c.link);
    std::string why;
    ASSERT_TRUE(saveSnapshotFile(world, scene, c.link, &why)) << c.link << ": " << why;
    // Renaming a temporary file over the link itself would turn it into a regular file and leave
    // the target untouched.
    EXPECT_TRUE(fs::is_symlink(c.link)) << c.link;
    EXPECT_EQ(fs::read_symlink(c.link), c.leadsTo);
    EXPECT_EQ(readFile(c.target), savedBytes()) << c.target;
  }
  // Lists the targets' folder too, since a temporary file could be left there instead of in data/.
  std::vector<std::string> real;
  for (const auto& e : fs::directory_iterator("real")) real.push_back(e.path().filename());
  std::sort(real.begin(), real.end());
  EXPECT_EQ(real, (std::vector<std::string>{"kept.phy", "new.phy"}));
}

// Renaming over a folder, a device or a pipe would replace it (or fail half
// way); such a target is refused and left as it is.
TEST_F(SnapshotSave, ATargetThatIsNotARegularFileIsRefusedAndKept) {
  world.createParticle(10, 20, 30);
  fs::create_directory("data/folder.phy");
  // Nothing reads from this pipe, so a save that simply opened it for writing would block instead
  // of returning a reason.
  ASSERT_EQ(::mkfifo("data/pipe.phy", 0600), 0);
  fs::create_symlink("/dev/null", "data/device.phy");
  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"data/folder.phy", "it is a folder, not a regular file"},
      {"data/pipe.phy", "it is a pipe, not a regular file"},
      {"data/device.phy", "it leads to /dev/null, a device, not a regular file"},
  };
  for (const Case& c : cases) {
    // A new string for each case, so a reason left from the previous one can't pass for this one.
    std::string why;
    EXPECT_FALSE(saveSnapshotFile(world, scene, c.path, &why)) << c.path;
    EXPECT_EQ(why, c.reason);
  }
  EXPECT_TRUE(fs::is_directory("data/folder.phy"));
  EXPECT_TRUE(fs::is_fifo("data/pipe.phy"));
  EXPECT_EQ(fs::read_symlink("data/device.phy"), "/dev/null");
  // Exactly the three targets remain, so a refused save leaves no temporary file beside them.
  EXPECT_EQ(dataEntries(), (std::vector<std::string>{"device.phy", "folder.phy", "pipe.phy"}));
}

// A killed save leaves its temporary file; the next save writes through the
// same name, so nothing accumulates, and a longer leftover leaves no tail.
// Leftovers of the random names earlier builds used are removed too.
TEST_F(SnapshotSave, WhatAKilledSaveLeftIsReplacedByTheNextSave) {
  // One particle makes a snapshot of 173 bytes, far shorter than the 100000-byte leftover, so a
  // save that didn't cut the file down would show a tail of x's.
  world.createParticle(10, 20, 30);
  { std::ofstream("data/saved.phy.tmp") << std::string(100000, 'x'); }
  // Both names have six characters after the dash and are removed; the next one, with four, has to
  // survive.
  for (const char* old : {"data/saved.phy.tmp-a1B2c3", "data/saved.phy.tmp-XXXXXX"})
    std::ofstream(old) << "stale";
  { std::ofstream("data/saved.phy.tmp-keep") << "not ours"; }
  ASSERT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy"));
  EXPECT_EQ(readFile("data/saved.phy"), savedBytes());
  EXPECT_EQ(dataEntries(), (std::vector<std::string>{"saved.phy", "saved.phy.tmp-keep"}));
}

TEST_F(SnapshotSave, ASecondSaveWhileOneIsRunningIsRefused) {
  world.createParticle(10, 20, 30);
  { std::ofstream("data/saved.phy") << "old"; }
  // The running save holds the lock on the temporary file.
  const int running = ::open("data/saved.phy.tmp", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(running, 0);
  // A flock lock belongs to the open file, not to the process, so the save's own open of the same
  // name conflicts with this one even though both happen in one process.
  ASSERT_EQ(::flock(running, LOCK_EX), 0);
  std::string why;
  EXPECT_FALSE(saveSnapshotFile(world, scene, "data/saved.phy", &why));
  EXPECT_EQ(why, "another save to it is running");
  EXPECT_TRUE(fs::exists("data/saved.phy.tmp")) << "the running save's file is not ours";
  EXPECT_EQ(readFile("data/saved.phy"), (std::vector<unsigned char>{'o', 'l', 'd'}));
  ::close(running);
  // Closing the only descriptor dropped the lock, so the temporary file still lying there no
  // longer stops a save.
  EXPECT_TRUE(saveSnapshotFile(world, scene, "data/saved.phy", &why)) << why;
  EXPECT_EQ(readFile("data/saved.phy"), savedBytes());
}

TEST_F(SnapshotSave, AFullDiskFailsTheSave) {
  // Each write to this device fails as if the disk were full; systems without it skip the test.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full";
  world.createParticle(10, 20, 30);
  // So small a snapshot can fit in the stream's buffer, where writes appear to succeed. The error
  // then shows only on a flush, so the save has to flush and check before it reports success.
  EXPECT_FALSE(saveSnapshot(world, scene, full));
  std::fclose(full);
}

}  // namespace
