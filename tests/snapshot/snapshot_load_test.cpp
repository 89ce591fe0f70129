/*
 * Loads hand-built snapshots into a shared world and scene and checks what is taken over, what is
 * rebuilt and what is refused. Accepted files are checked through the pools, the grid heads and
 * the pair table, some of them also after a step or a spring break, which exposes links that only
 * look right. Refused files must leave one diagnostic line and an unchanged world, judged by a
 * byte copy taken beforehand. World and scene outlive each test, so the fixture initialises them
 * again every time and gives them a fresh diagnostics stream.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/snapshot/snapshot_bytes.h"
#include "world/scene.h"
#include "world/snapshot.h"
#include "world/world.h"

namespace {

// The tests' own world and scene; each test starts them afresh.
std::unique_ptr<World> ownedWorld = std::make_unique<World>();
std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
// References into the two heap objects above; they must be declared after them, since globals in
// one source file are initialised in order.
World& world = *ownedWorld;
Scene& scene = *ownedScene;

// Index of the particle at the head of a cell's list, or -1 for an empty cell. The coordinates are
// flattened with z varying fastest and are not range-checked here.
int headAt(int x, int y, int z) {
  return world.grid.head((x * kGridY + y) * kGridZ + z);
}

// The table is directional: (p, q) and (q, p) are separate bits, in row p and row q.
bool pairSet(int p, int q) {
  return world.pairTable.get(std::int64_t{p} * kMaxParticles + q);
}

// Lets a test compare floats bit for bit, where == would accept 0.0 and -0.0 as equal.
std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

class SnapshotLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    debug_ = std::tmpfile();
    world.diagnostics = debug_;
  }
  void TearDown() override {
    // Detached before closing, because the world outlives the test and would keep a pointer to a
    // closed stream.
    world.diagnostics = nullptr;
    std::fclose(debug_);
  }

  // Passes the bytes through a real stream, since the loader reads a FILE. The rewind is needed
  // both to start at byte 0 and to switch the stream from writing to reading.
  bool load(const std::vector<unsigned char>& bytes) {
    std::FILE* f = std::tmpfile();
    // An empty vector may have a null data(), which fwrite should not be given.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    bool ok = loadSnapshot(world, scene, f);
    std::fclose(f);
    return ok;
  }

  // Returns everything written since SetUp, not just the latest message, and leaves the stream at
  // its end.
  std::string debugText() {
    std::fflush(debug_);
    std::rewind(debug_);
    std::string text;
    char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, debug_)) > 0) text.append(chunk, n);
    return text;
  }

  std::FILE* debug_ = nullptr;
};

TEST_F(SnapshotLoad, EmptySnapshotClearsCountsAndKeepsSlotsAndIgnoredFields) {
  Particle* a = world.createParticle(100, 100, 100);
  Particle* b = world.createParticle(105, 100, 100);
  world.createSpring(a, b, 10, 8, 12, 1, 1);
  Particle* corners[3] = {a, b, a};
  float st[3] = {0, 0, 0};
  scene.addTriangle(corners, st, st);
  world.gravity = -0.5f;
  world.damping = 0.9f;
  // The cell must be occupied before the load, or finding it empty afterwards would prove nothing.
  int cellHead = headAt(a->cell[0], a->cell[1], a->cell[2]);
  ASSERT_NE(cellHead, -1);

  SnapshotPlan s;
  s.extent = {500, 600, 700};
  s.cellSize = {20, 20, 20};
  s.inverseCellSize = {0.05f, 0.05f, 0.05f};
  // Gravity and damping are in the file but differ from the world's values, so the checks below
  // show that the load ignores them.
  s.gravity = 7;
  s.damping = 3;
  s.timeStep = 0.02f;
  s.contactDistance = 5;
  s.contactStiffness = 2;
  std::vector<unsigned char> bytes = s.bytes();
  // 14 floats and three zero counts: 56 + 12 bytes.
  ASSERT_EQ(bytes.size(), 68u);
  ASSERT_TRUE(load(bytes));

  EXPECT_EQ(world.particleCount, 0);
  EXPECT_EQ(world.springCount, 0);
  EXPECT_EQ(scene.triangleCount, 0);
  EXPECT_EQ(world.gravity, -0.5f);
  EXPECT_EQ(world.damping, 0.9f);
  EXPECT_EQ(world.extent.y, 600.0f);
  EXPECT_EQ(world.cellSize.x, 20.0f);
  EXPECT_EQ(world.inverseCellSize.z, 0.05f);
  EXPECT_EQ(world.timeStep, 0.02f);
  EXPECT_EQ(world.contactDistance, 5.0f);
  EXPECT_EQ(world.contactStiffness, 2.0f);
  // Slots beyond the new counts keep their data; the grid is emptied.
  EXPECT_EQ(world.particles[1].position.x, 105.0f);
  EXPECT_EQ(world.particles[0].active, 1);
  // Pool slots never move, so the pointers set up before the load still compare equal after it.
  EXPECT_EQ(world.springs[0].second, &world.particles[1]);
  EXPECT_EQ(scene.triangles[0].corners[1], &world.particles[1]);
  EXPECT_EQ(headAt(a->cell[0], a->cell[1], a->cell[2]), -1);
  EXPECT_EQ(debugText(), "");
}

TEST_F(SnapshotLoad, OnlyTheExactMarkerGreenClearsFixed) {
  // 0.990001f is only a millionth away from the marker, so a comparison with a tolerance would
  // wrongly clear `fixed` in the second case. The fourth case shows that the marker does not set
  // the flag either.
  struct Case {
    float green;
    std::uint8_t storedFixed;
    std::uint8_t loadedFixed;
  };
  const Case cases[] = {
      {0.99f, 1, 0}, {0.990001f, 1, 1}, {1.0f, 1, 1}, {0.99f, 0, 0}, {0.5f, 0, 0}};
  SnapshotPlan s;
  for (const Case& c : cases) {
    ParticlePlan p;
    p.color = {0.0f, c.green, 0.0f};
    p.fixed = c.storedFixed;
    s.particles.push_back(p);
  }
  ASSERT_TRUE(load(s.bytes()));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(world.particles[i].fixed, cases[i].loadedFixed) << "case " << i;
    EXPECT_EQ(bitsOf(world.particles[i].color.green), bitsOf(cases[i].green));
  }
}

TEST_F(SnapshotLoad, ParticleIsFiledUnderItsStoredCellUntilTheStepRefilesIt) {
  SnapshotPlan s;
  s.particles.resize(2);
  // The position stays at the origin, which belongs in cell 1, 1, 1, so the stored cell is
  // deliberately stale.
  for (int a = 0; a < 3; ++a) s.particles[0].cell[a] = 5;
  s.particles[1].fixed = 1;  // fixed particles are never refiled
  for (int a = 0; a < 3; ++a) s.particles[1].cell[a] = 7;
  ASSERT_TRUE(load(s.bytes()));
  EXPECT_EQ(headAt(5, 5, 5), 0);
  EXPECT_EQ(headAt(7, 7, 7), 1);
  EXPECT_EQ(headAt(1, 1, 1), -1);

  // The step moves particle 0 from list 5, 5, 5 to list 1, 1, 1. Particle 1 sits at the origin as
  // well but stays in 7, 7, 7 because it is fixed.
  world.step();
  const Particle& p = world.particles[0];
  EXPECT_EQ(p.cell[0], 1);
  EXPECT_EQ(p.cell[1], 1);
  EXPECT_EQ(p.cell[2], 1);
  EXPECT_EQ(headAt(1, 1, 1), 0);
  EXPECT_EQ(headAt(5, 5, 5), -1);
  EXPECT_EQ(headAt(7, 7, 7), 1);
}

TEST_F(SnapshotLoad, StoredCellOutsideTheGridIsFiledAtItsEdge) {
  SnapshotPlan s;
  s.particles.resize(2);
  // Each coordinate is clamped on its own: -3 becomes 0, while 500 and 1 << 30 become the last
  // index of their axis.
  s.particles[0].cell[0] = -3;
  s.particles[0].cell[1] = 500;
  s.particles[0].cell[2] = 1 << 30;
  s.particles[1].cell[0] = 402;
  s.particles[1].cell[1] = -1;
  s.particles[1].cell[2] = 401;
  ASSERT_TRUE(load(s.bytes()));
  EXPECT_EQ(headAt(0, kGridY - 1, kGridZ - 1), 0);
  EXPECT_EQ(headAt(kGridX - 1, 0, kGridZ - 1), 1);
  // The particle names the list it is in, so the step can unlink it.
  EXPECT_EQ(world.particles[0].cell[0], 0);
  EXPECT_EQ(world.particles[0].cell[1], kGridY - 1);
  EXPECT_EQ(world.particles[0].cell[2], kGridZ - 1);
  world.step();
  // An empty edge cell shows that the step could unlink the particle, which works only because its
  // `cell` was corrected along with the list.
  EXPECT_EQ(headAt(0, kGridY - 1, kGridZ - 1), -1);
  EXPECT_EQ(headAt(1, 1, 1), 1);  // pushed last, so at the head
  EXPECT_EQ(debugText(), "");
}

TEST_F(SnapshotLoad, ReferencesLoadAsNoneOrThePoolSlotOfTheirIndex) {
  SnapshotPlan s = smallSnapshot();
  // An inactive, unlisted spring may have no ends; lists may hold none.
  SpringPlan loose;
  // No particle lists this spring and it is inactive, so its missing ends are acceptable. An
  // active spring like it would be refused.
  loose.active = 0;
  loose.triangles = {-1, 1};
  s.springs.push_back(loose);
  s.springs[1].triangles = {-1, 0};
  // Spring 3 lists triangle 1, so the triangle has to name spring 3 as an edge for the file to be
  // accepted.
  s.triangles[1].edges[0] = 3;
  s.triangles[1].edges[1] = -1;
  s.triangles[1].edges[2] = -1;
  s.triangles[1].corners[0] = 2;
  s.triangles[1].corners[1] = 4999;  // a slot beyond the loaded particles is still a slot
  s.triangles[1].corners[2] = -1;
  s.particles[0].nextInCell = 2;  // replaced by the refiling
  ASSERT_TRUE(load(s.bytes()));

  const Particle* p = world.particles;
  EXPECT_EQ(p[0].springsAsFirstCount, 2);
  EXPECT_EQ(p[0].springsAsFirst[1], &world.springs[2]);
  EXPECT_EQ(p[2].springsAsSecond[0], &world.springs[1]);
  // Refiling pushes each particle at the head in index order, so particle 0 ends the chain, 1
  // points to 0 and 2 points to 1, whatever the file stored.
  EXPECT_EQ(p[0].nextInCell, -1);
  EXPECT_EQ(p[2].nextInCell, 1);
  EXPECT_EQ(world.springs[3].first, nullptr);
  EXPECT_EQ(world.springs[3].second, nullptr);
  EXPECT_EQ(world.springs[2].first, &p[0]);
  EXPECT_EQ(world.springs[2].second, &p[2]);
  EXPECT_EQ(world.springs[1].triangles[0], nullptr);
  EXPECT_EQ(world.springs[1].triangles[1], &scene.triangles[0]);
  EXPECT_EQ(world.springs[3].triangles[1], &scene.triangles[1]);
  EXPECT_EQ(scene.triangles[1].edges[0], &world.springs[3]);
  EXPECT_EQ(scene.triangles[1].edges[1], nullptr);
  EXPECT_EQ(scene.triangles[1].corners[0], &p[2]);
  // 4999 is the last of the 5000 slots. Corners are checked against the pool size, not against the
  // three particles loaded.
  EXPECT_EQ(scene.triangles[1].corners[1], &p[4999]);
  EXPECT_EQ(scene.triangles[1].corners[2], nullptr);
  EXPECT_EQ(scene.triangles[1].visible, 0);
}

TEST_F(SnapshotLoad, PairTableIsRebuiltFromTheLoadedState) {
  SnapshotPlan s;
  s.particles.resize(9);
  for (int i = 0; i < 9; ++i) {
    // Spacing of 50 keeps all spawn points well apart, so only pair 6 and 7, changed below, counts
    // as spawned close together.
    s.particles[i].position = {50.0f * i, 10, 10};
    s.particles[i].spawnPosition = s.particles[i].position;
  }
  s.particles[0].asFirst = {0};
  s.particles[1].asSecond = {0};
  s.springs.resize(2);
  s.springs[0].first = 0;
  s.springs[0].second = 1;
  s.springs[1].first = 0;  // broken: no longer keeps 0 and 2 apart
  s.springs[1].second = 2;
  s.springs[1].active = 0;
  s.particles[3].fixed = 1;
  s.particles[4].fixed = 1;
  s.particles[5].color.green = 0.99f;
  s.particles[6].spawnCheck = 1;
  s.particles[7].spawnCheck = 1;
  // The spawn points are now 9.9 apart while the positions stay 50 apart, so the pair is excluded
  // only if the spawn points are what is compared.
  s.particles[7].spawnPosition = {s.particles[6].spawnPosition.x + 9.9f, 10, 10};
  // Stale bits from before the load must not survive.
  world.pairTable.set(std::int64_t{1} * kMaxParticles + 0, true);
  // Row 8, column 0 has to read false at the end, because an ordinary pair sets only the row of
  // its lower index. The bits set before and after this one likewise belong to entries expected
  // false.
  world.pairTable.set(std::int64_t{8} * kMaxParticles + 0, true);
  world.pairTable.set(std::int64_t{4} * kMaxParticles + 3, true);
  ASSERT_TRUE(load(s.bytes()));

  // `pq` is the expected bit in row p and `qp` the one in row q; p is the lower index throughout.
  struct Pair {
    int p, q;
    bool pq, qp;
  };
  const Pair pairs[] = {
      {0, 1, false, false},  // joined by an active spring
      {0, 2, true, false},   // ordinary: only the earlier row
      {3, 4, false, false},  // both fixed
      {3, 5, true, true},    // the marker beats fixed
      {6, 7, false, false},  // spawned close together
      {3, 8, true, true},    // one fixed
      {0, 8, true, false},
  };
  for (const Pair& pr : pairs) {
    EXPECT_EQ(pairSet(pr.p, pr.q), pr.pq) << pr.p << "," << pr.q;
    EXPECT_EQ(pairSet(pr.q, pr.p), pr.qp) << pr.q << "," << pr.p;
  }
}

TEST_F(SnapshotLoad, TextureGroupsKeepNamingTheirRunsOverLoadedTriangles) {
  // Groups are not part of the file, so a run set up by hand must survive the load and then cover
  // whatever triangle now occupies slot 1.
  ASSERT_TRUE(scene.beginTextureGroup(7));
  scene.groups[0].firstTriangle = 1;
  scene.groups[0].endTriangle = 2;
  SnapshotPlan s = smallSnapshot();
  s.triangles[1].texS[1] = 0.25f;
  ASSERT_TRUE(load(s.bytes()));
  EXPECT_EQ(scene.groupCount, 1);
  EXPECT_EQ(scene.groups[0].texture, 7);
  EXPECT_EQ(scene.groups[0].firstTriangle, 1);
  EXPECT_EQ(scene.groups[0].endTriangle, 2);
  EXPECT_EQ(scene.triangleCount, 2);
  EXPECT_EQ(scene.triangles[1].texS[1], 0.25f);
  EXPECT_EQ(scene.triangles[1].visible, 0);
}

// Breaking spring 0 hides triangle 0 and shows its surviving edges, whether
// the hidden triangle 1 is listed by no spring or a spring lists triangle 0
// twice: that spring hides it twice, and the second hiding takes it out of
// its other edges once more too.
TEST_F(SnapshotLoad, LoadedSkinTearsWhenItsSpringBreaks) {
  const std::function<void(SnapshotPlan&)> skins[] = {
      [](SnapshotPlan& s) {
        // Drops the copied edges, so that the hidden triangle has no link to the springs in either
        // direction.
        for (int& e : s.triangles[1].edges) e = -1;
      },
      [](SnapshotPlan& s) {
        s.triangles.resize(1);
        // Repeated entries are legal, since each one names a triangle that has the spring as an
        // edge. Spring 2 still lists triangle 0 once, so removal meets unequal numbers of entries.
        s.springs[0].triangles = {0, 0};
        s.springs[1].triangles = {0, 0};
      },
  };
  for (const auto& edit : skins) {
    // The array element's address tells which variant is running, as a std::function has no name
    // to print.
    SCOPED_TRACE(&edit == &skins[0] ? "unlisted hidden triangle" : "triangle listed twice");
    // Each variant starts from an empty world, so broken springs and changed counts from the
    // previous pass cannot carry over.
    world.init(1000, 1000, 1000, 10, 10, 10);
    SnapshotPlan s = smallSnapshot();
    edit(s);
    ASSERT_TRUE(load(s.bytes()));
    world.breakSpring(&world.springs[0]);
    EXPECT_EQ(scene.triangles[0].visible, 0);
    EXPECT_EQ(world.springs[0].active, 0);
    EXPECT_EQ(world.springs[0].triangleCount, 0);
    EXPECT_EQ(world.springs[1].triangleCount, 0);
    EXPECT_EQ(world.springs[2].triangleCount, 0);
    // The plan stores springs as hidden, so 1 here can only come from tearing the skin.
    EXPECT_EQ(world.springs[1].visible, 1);
    // Particle 0 listed springs 0 and 2 as first and keeps spring 2. Particle 1 listed only spring
    // 0 as second and keeps none.
    EXPECT_EQ(world.particles[0].springsAsFirstCount, 1);
    EXPECT_EQ(world.particles[1].springsAsSecondCount, 0);
  }
}

// Breaking counts a particle's springCount down and compares it with
// minSprings, so a stored value other than the sum of the two lists would
// break the wrong springs, or overflow.
TEST_F(SnapshotLoad, SpringCountIsTheSumOfTheTwoListsWhateverTheFileStores) {
  // The extremes would overflow if they were counted down or added to; 0 and 7 are plausible but
  // wrong next to the true count of 2.
  for (int stored : {INT_MIN, -1, 0, 7, INT_MAX}) {
    SCOPED_TRACE(stored);
    world.init(1000, 1000, 1000, 10, 10, 10);
    SnapshotPlan s = smallSnapshot();
    s.particles[0].springCount = stored;
    s.particles[2].springCount = stored;
    ASSERT_TRUE(load(s.bytes()));
    EXPECT_EQ(world.particles[0].springCount, 2);
    EXPECT_EQ(world.particles[1].springCount, 2);
    EXPECT_EQ(world.particles[2].springCount, 2);
    // Particle 0 goes from 2 to 1 to 0, which reaches its minSprings of 0 and collapses it.
    // Particle 2 loses only spring 2 and stops at 1.
    world.breakSpring(&world.springs[2]);
    world.breakSpring(&world.springs[0]);
    EXPECT_EQ(world.particles[0].springCount, 0);
    EXPECT_EQ(world.particles[0].collapsed, 1);
    EXPECT_EQ(world.particles[2].springCount, 1);
  }
}

// Nothing after the Scene part is needed, so it is not read: junk after the
// last triangle, or an endless input that holds zeros (an empty snapshot).
TEST_F(SnapshotLoad, BytesAfterTheLastTriangleAreNotRead) {
  SnapshotPlan s = smallSnapshot();
  std::vector<unsigned char> bytes = s.bytes();
  bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
  ASSERT_TRUE(load(bytes));
  EXPECT_EQ(world.particleCount, 3);
  EXPECT_EQ(scene.triangleCount, 2);
  EXPECT_EQ(scene.triangles[1].visible, 0);

  // Zeros parse as 14 zero floats and three zero counts, so the load has to finish after 68 bytes.
  // A loader that read on to the end of the file would never return.
  std::FILE* endless = std::fopen("/dev/zero", "rb");
  ASSERT_NE(endless, nullptr);
  EXPECT_TRUE(loadSnapshot(world, scene, endless));
  std::fclose(endless);
  EXPECT_EQ(world.particleCount, 0);
  EXPECT_EQ(scene.triangleCount, 0);
  EXPECT_EQ(debugText(), "");
}

// A collapse breaks its particle's lists down entry by entry, a spring listed
// twice twice over, to the end: particle 1 lists S, T, S as first and
// collapses when spring 0 goes.
TEST_F(SnapshotLoad, CollapseBreaksASpringListedTwiceAndEverythingAfterIt) {
  SnapshotPlan s;
  s.particles.resize(4);
  s.particles[0].asFirst = {0};
  s.particles[1].asSecond = {0};
  s.particles[1].asFirst = {1, 2, 1};
  // Particle 1 starts with a springCount of 4, one second entry and three first entries. Losing
  // spring 0 brings it to 3, which equals this limit and triggers the collapse.
  s.particles[1].minSprings = 3;
  s.particles[2].asSecond = {1};
  s.particles[3].asSecond = {2};
  s.springs.resize(3);
  const int ends[3][2] = {{0, 1}, {1, 2}, {1, 3}};
  for (int j = 0; j < 3; ++j) {
    s.springs[j].first = ends[j][0];
    s.springs[j].second = ends[j][1];
  }
  ASSERT_TRUE(load(s.bytes()));
  world.breakSpring(&world.springs[0]);
  const Particle& p = world.particles[1];
  EXPECT_EQ(p.collapsed, 1);
  EXPECT_EQ(p.springsAsFirstCount, 0);
  EXPECT_EQ(p.springCount, 0);
  EXPECT_EQ(world.springs[1].active, 0);
  // Spring 2 stands between the two entries for spring 1, so it is missed if removing a repeated
  // entry upsets the walk through the list.
  EXPECT_EQ(world.springs[2].active, 0);
  EXPECT_EQ(world.particles[3].springsAsSecondCount, 0);
}

// What a refused load must leave alone: counts, parameters, the first slots
// of every pool, the grid cells in use and the first rows of the pair table.
struct Fingerprint {
  std::vector<unsigned char> bytes;

  // Appends raw object bytes, pointers included, in a fixed order, so two copies from the same run
  // can be compared directly. Gravity and damping are not in it.
  static Fingerprint take() {
    Fingerprint f;
    auto add = [&f](const void* p, std::size_t n) {
      const unsigned char* b = static_cast<const unsigned char*>(p);
      f.bytes.insert(f.bytes.end(), b, b + n);
    };
    add(&world.extent, sizeof world.extent);
    add(&world.cellSize, sizeof world.cellSize);
    add(&world.inverseCellSize, sizeof world.inverseCellSize);
    add(&world.timeStep, sizeof(float));
    add(&world.contactDistance, sizeof(float));
    add(&world.contactStiffness, sizeof(float));
    add(&world.particleCount, sizeof(int));
    add(&world.springCount, sizeof(int));
    add(&scene.triangleCount, sizeof(int));
    add(world.particles, sizeof(Particle) * 8);
    add(world.springs, sizeof(Spring) * 8);
    add(scene.triangles, sizeof(SkinTriangle) * 8);
    for (int i = 0; i < 8; ++i) {
      const int* c = world.particles[i].cell;
      // -2 marks a slot whose cell is negative, which cannot be looked up, and keeps it distinct
      // from -1 for an empty cell.
      int h = c[0] < 0 ? -2 : headAt(c[0], c[1], c[2]);
      add(&h, sizeof h);
    }
    // One bit per ordered pair: 8 rows of 5000 bits are 5000 bytes.
    add(world.pairTable.words, 8 * kMaxParticles / 8);
    return f;
  }
};

// Adds a populated world and a copy of its state to the loading fixture. One copy serves any
// number of refusals in a test, because each refusal must leave the world as it was.
class SnapshotRefusal : public SnapshotLoad {
 protected:
  void SetUp() override {
    SnapshotLoad::SetUp();
    // A world unlike the fixture, so a partial apply would show.
    Particle* a = world.createParticle(100, 100, 100);
    Particle* b = world.createParticle(105, 100, 100);
    Particle* c = world.createParticle(300, 20, 40);
    c->fixed = 1;
    world.createSpring(a, b, 10, 8, 12, 1, 1);
    Particle* corners[3] = {a, b, c};
    float st[3] = {0, 0.5f, 1};
    scene.addTriangle(corners, st, st);
    // Taken last, since anything built after it would count as a change made by the load.
    before_ = Fingerprint::take();
  }

  // Loads `bytes` and expects failure, an untouched world and exactly one new diagnostic line
  // containing `reason`. It can be called repeatedly in one test.
  void expectRefused(const std::vector<unsigned char>& bytes, const std::string& reason,
                     const std::string& label) {
    std::fflush(debug_);
    // Marks where earlier messages end, because debugText() returns the whole stream from its
    // beginning.
    long start = std::ftell(debug_);
    EXPECT_FALSE(load(bytes)) << label;
    EXPECT_TRUE(Fingerprint::take().bytes == before_.bytes) << label << ": world changed";
    std::string text = debugText().substr(static_cast<std::size_t>(start));
    // rfind from position 0 is a prefix test: it matches at the very start or not at all.
    EXPECT_EQ(text.rfind("snapshot refused: ", 0), 0u) << label << ": " << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << label << ": not one line: " << text;
    EXPECT_NE(text.find(reason), std::string::npos) << label << ": " << text;
    // The stream has just been read, so it is positioned at its end again before the next refusal
    // writes to it.
    std::fseek(debug_, 0, SEEK_END);
  }

  Fingerprint before_;
};

TEST_F(SnapshotRefusal, EveryTruncationIsRefused) {
  SnapshotPlan s = smallSnapshot();
  std::vector<unsigned char> bytes = s.bytes();
  // Tries each length from 0 to one byte short of the 655-byte file, so the cut falls inside every
  // field and on every boundary between records.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + n);
    expectRefused(cut, "the file ends", "cut at " + std::to_string(n));
  }
  // Proves that the refusals came from the cuts. It has to run last, because it replaces the world
  // that the copy describes.
  ASSERT_TRUE(load(bytes));  // the fixture itself is valid
}

TEST_F(SnapshotRefusal, MalformedFilesAreRefusedWithTheirReason) {
  using Patch = std::function<void(SnapshotPlan&, std::vector<unsigned char>&)>;
  // Wraps an edit of the plan as a patch that serialises the plan again, which keeps the list
  // counts in step with the lists. `edit` is captured by value because the returned function
  // outlives this call.
  auto planned = [](std::function<void(SnapshotPlan&)> edit) -> Patch {
    return [edit](SnapshotPlan& s, std::vector<unsigned char>& b) {
      edit(s);
      b = s.bytes();
    };
  };
  struct Case {
    const char* name;
    Patch patch;
    const char* reason;
  };
  // Counts are patched straight into the bytes, since a plan derives them from its vectors; offset
  // 56 is the particle count, behind the 14 floats. Reference errors go through `planned`. Each
  // limit is tested just past its end, so 5001 is refused for a pool of 5000.
  const Case cases[] = {
      {"particle count over the pool",
       [](SnapshotPlan&, std::vector<unsigned char>& b) { patchInt(b, 56, kMaxParticles + 1); },
       "particle count 5001"},
      {"negative particle count",
       [](SnapshotPlan&, std::vector<unsigned char>& b) { patchInt(b, 56, -1); },
       "particle count -1"},
      {"spring count over the pool",
       [](SnapshotPlan& s, std::vector<unsigned char>& b) {
         patchInt(b, s.springCountAt, kMaxSprings + 1);
       },
       "spring count 20001"},
      {"triangle count over the pool",
       [](SnapshotPlan& s, std::vector<unsigned char>& b) {
         patchInt(b, s.triangleCountAt, kMaxSkinTriangles + 1);
       },
       "triangle count 50001"},
      {"first list over its capacity",
       [](SnapshotPlan& s, std::vector<unsigned char>& b) {
         // 80 bytes into a particle record lies the length of its first list.
         patchInt(b, s.particleAt[1] + 80, kSpringListCapacity + 1);
       },
       "particle 1 lists 201 springs as first"},
      {"second list over its capacity",
       [](SnapshotPlan& s, std::vector<unsigned char>& b) {
         // Particle 0 has two first entries, so its second count lies 8 bytes beyond the 84 where
         // the entries begin.
         patchInt(b, s.particleAt[0] + 84 + 8, kSpringListCapacity + 1);
       },
       "particle 0 lists 201 springs as second"},
      {"spring triangle list over its capacity",
       [](SnapshotPlan& s, std::vector<unsigned char>& b) {
         // A spring record opens with its triangle count, so no further offset is needed.
         patchInt(b, s.springAt[2], kTrianglesPerSpring + 1);
       },
       "spring 2 lists 11 triangles"},
      {"list entry outside the spring pool",
       planned([](SnapshotPlan& s) { s.particles[0].asFirst[1] = kMaxSprings; }),
       "particle 0 lists spring 20000"},
      {"list entry none", planned([](SnapshotPlan& s) { s.particles[2].asSecond[0] = -1; }),
       "particle 2 lists spring -1"},
      {"next in cell outside the pool",
       planned([](SnapshotPlan& s) { s.particles[1].nextInCell = kMaxParticles; }),
       "particle 1 names next particle 5000"},
      {"next in cell below none", planned([](SnapshotPlan& s) { s.particles[1].nextInCell = -2; }),
       "particle 1 names next particle -2"},
      {"spring end outside the pool",
       planned([](SnapshotPlan& s) { s.springs[1].second = kMaxParticles; }),
       "spring 1 names particle 5000"},
      {"spring triangle outside the pool",
       planned([](SnapshotPlan& s) { s.springs[0].triangles[0] = kMaxSkinTriangles; }),
       "spring 0 lists triangle 50000"},
      {"triangle edge outside the pool",
       planned([](SnapshotPlan& s) { s.triangles[1].edges[2] = kMaxSprings; }),
       "triangle 1 names spring 20000"},
      {"triangle corner outside the pool",
       planned([](SnapshotPlan& s) { s.triangles[1].corners[2] = kMaxParticles; }),
       "triangle 1 names corner particle 5000"},
      {"list entry past the loaded springs",
       planned([](SnapshotPlan& s) { s.particles[0].asFirst[1] = 3; }),
       "particle 0 lists spring 3, which the file does not hold"},
      {"list entry that does not name the particle",
       planned([](SnapshotPlan& s) { s.particles[1].asFirst[0] = 2; }),
       "particle 1 lists spring 2, whose first end is particle 0"},
      {"second list entry that does not name the particle",
       planned([](SnapshotPlan& s) { s.particles[1].asSecond[0] = 1; }),
       "whose second end is particle 2"},
      {"active spring without an end", planned([](SnapshotPlan& s) {
         // Spring 2 is taken off particle 2's list first; otherwise that entry would name a spring
         // whose second end is no longer particle 2.
         s.particles[2].asSecond = {1};
         s.springs[2].second = -1;
       }),
       "spring 2 is in use but has no particle at one end"},
      {"spring ends out of pool order", planned([](SnapshotPlan& s) {
         // Swaps the ends of spring 2 and moves its list entries to match, so the order of the
         // ends is the only rule broken.
         s.springs[2].first = 2;
         s.springs[2].second = 0;
         s.particles[0].asFirst = {0};
         s.particles[0].asSecond = {2};
         s.particles[2].asFirst = {2};
         s.particles[2].asSecond = {1};
       }),
       "spring 2 has first particle 2 after second particle 0"},
      {"spring triangle past the loaded triangles", planned([](SnapshotPlan& s) {
         // Triangle 0 stays valid, and 2 is the first index past the two triangles in the file
         // though well inside the pool.
         s.springs[1].triangles = {0, 2};
       }),
       "spring 1 lists triangle 2, which the file does not hold"},
      {"spring triangle that lacks the spring as an edge",
       planned([](SnapshotPlan& s) { s.triangles[0].edges[1] = -1; }),
       "spring 1 lists triangle 0, which does not have it as an edge"},
  };
  for (const Case& c : cases) {
    SnapshotPlan s = smallSnapshot();
    // Called before the patch, because this is what fills in the offsets that the raw patches read
    // from the plan.
    std::vector<unsigned char> bytes = s.bytes();
    c.patch(s, bytes);
    expectRefused(bytes, c.reason, c.name);
  }
}

}  // namespace
