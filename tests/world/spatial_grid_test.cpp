/*
 * Checks how particles are filed into grid cells: finding the cell of a position, then pushing,
 * unlinking, refiling and clearing. A cell's list is singly linked by pool index: the grid holds
 * the head, each particle's nextInCell leads on, and -1 ends it. Most tests read a list back with
 * listOf and compare its full order, because the order in which neighbours are visited depends on
 * it. Messages about failed unlinks are caught by pointing the world's diagnostics at a temporary
 * file.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "world_fixture.h"

namespace {

struct CellCase {
  Vec3 position;
  int cx, cy, cz;
};

// Follows a list from its head into a vector of pool indices. The limit of 100 makes a looped list
// end in a failed comparison instead of a hang. The cell is not range checked here.
std::vector<int> listOf(const World& w, const int cell[3]) {
  std::vector<int> out;
  int q = w.grid.head((cell[0] * kGridY + cell[1]) * kGridZ + cell[2]);
  while (q >= 0 && out.size() < 100) {
    out.push_back(q);
    q = w.particles[q].nextInCell;
  }
  return out;
}

// Captures what a world writes to its diagnostics.
class DebugCapture {
 public:
  explicit DebugCapture(World& w) : w_(w), saved_(w.diagnostics) {
    w.diagnostics = file_ = std::tmpfile();
  }
  // The old stream goes back before the file is closed, so the world never keeps a closed one. The
  // file is closed through file_, which still works when a test has set w.diagnostics to null
  // meanwhile.
  ~DebugCapture() {
    w_.diagnostics = saved_;
    std::fclose(file_);
  }
  std::string text() {
    // The stream was last written to, so it must be flushed and repositioned before it can be
    // read.
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    int c;
    while ((c = std::fgetc(file_)) != EOF) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  World& w_;
  std::FILE* saved_;
  std::FILE* file_;
};

}  // namespace

using GridTest = WorldTest;

TEST_F(GridTest, CellOfTruncatesTowardZeroPlusOneAndClampsIntoTheGrid) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With cells 10 wide, 45 gives 4 + 1 = 5. Truncation takes both -5 and 9.99 to 0, so cell 1
  // covers everything between -10 and 10, while -10 itself gives -1 + 1 = 0. Large and infinite
  // values clamp to the edge cells, and NaN goes to cell 0.
  const CellCase cases[] = {
      {{45, 0, 5}, 5, 1, 1},
      {{-5, 0, 0}, 1, 1, 1},
      {{0, 0, 0}, 1, 1, 1},
      {{1000, 1000, 1000}, 101, 101, 101},
      {{9.99f, 10, 0}, 1, 2, 1},
      {{-10, -15, -19.99f}, 0, 0, 0},
      {{4005, 1005, 3999}, 401, 101, 400},
      {{1e30f, -1e30f, 4e9f}, 401, 0, 401},
      {{inf, -inf, nan}, 401, 0, 0},
  };
  for (const CellCase& c : cases) {
    int cell[3];
    w.cellOf(c.position, cell);
    EXPECT_EQ(cell[0], c.cx) << c.position.x;
    EXPECT_EQ(cell[1], c.cy) << c.position.y;
    EXPECT_EQ(cell[2], c.cz) << c.position.z;
  }
}

// A push goes in front, so the newest particle comes first. The three unlinks cover the different
// repairs: the middle one relinks its predecessor, the head one changes the grid's head, and the
// last one leaves its predecessor ending in -1.
TEST_F(GridTest, CreationPushesOntoTheHeadAndUnlinkKeepsTheOrder) {
  Particle* a = w.createParticle(15, 15, 15);
  Particle* b = w.createParticle(16, 15, 15);
  Particle* c = w.createParticle(17, 15, 15);
  Particle* d = w.createParticle(18, 15, 15);
  const int cell[3] = {2, 2, 2};
  EXPECT_EQ(listOf(w, cell), (std::vector<int>{3, 2, 1, 0}));
  w.unlinkCell(cell, c);  // middle
  EXPECT_EQ(listOf(w, cell), (std::vector<int>{3, 1, 0}));
  EXPECT_EQ(c->nextInCell, -1);
  w.unlinkCell(cell, d);  // head
  EXPECT_EQ(listOf(w, cell), (std::vector<int>{1, 0}));
  w.unlinkCell(cell, a);  // last
  EXPECT_EQ(listOf(w, cell), (std::vector<int>{1}));
  EXPECT_EQ(b->nextInCell, -1);
}

TEST_F(GridTest, UnlinkingWhatIsNotThereReportsAndChangesNothing) {
  DebugCapture capture(w);
  Particle* a = w.createParticle(15, 15, 15);
  Particle* b = w.createParticle(35, 15, 15);
  // Three ways to miss: an empty list, a list holding only another particle, and a cell outside
  // the grid. Each writes one message.
  const int empty[3] = {7, 7, 7};
  const int outside[3] = {-1, 500, 3};
  w.unlinkCell(empty, a);
  w.unlinkCell(b->cell, a);
  w.unlinkCell(outside, a);
  EXPECT_EQ(capture.text(), "!NOT FOUND!\n!NOT FOUND!\n!NOT FOUND!\n");
  EXPECT_EQ(listOf(w, a->cell), (std::vector<int>{0}));
  EXPECT_EQ(listOf(w, b->cell), (std::vector<int>{1}));
  w.diagnostics = nullptr;  // a missing debug file is skipped quietly
  w.unlinkCell(empty, a);
}

TEST_F(GridTest, RefileMovesOnlyAcrossCellBoundaries) {
  Particle* a = w.createParticle(15, 15, 15);
  Particle* b = w.createParticle(25, 15, 15);
  Particle* c = w.createParticle(26, 15, 15);
  a->position.x = 19.9f;
  w.refile(a);
  EXPECT_EQ(a->cell[0], 2);
  EXPECT_EQ(listOf(w, a->cell), (std::vector<int>{0}));
  // 19.9 is still in cell 2, but 20.0 gives 2 + 1 = 3. The move pushes a in front of c and b,
  // hence 0, 2, 1.
  a->position.x = 20.0f;
  w.refile(a);
  EXPECT_EQ(a->cell[0], 3);
  EXPECT_EQ(listOf(w, a->cell), (std::vector<int>{0, 2, 1}));
  const int old[3] = {2, 2, 2};
  EXPECT_TRUE(listOf(w, old).empty());
  // Far outside: filed (and found again) at the clamped edge cell.
  b->position = Vec3{-1e20f, 5000, std::numeric_limits<float>::quiet_NaN()};
  w.refile(b);
  EXPECT_EQ(b->cell[0], 0);
  EXPECT_EQ(b->cell[1], 101);
  EXPECT_EQ(b->cell[2], 0);
  EXPECT_EQ(listOf(w, b->cell), (std::vector<int>{1}));
  // Coming back works only if b is unlinked from the clamped cell it was filed in, not from one
  // worked out from its new position.
  b->position = Vec3{15, 15, 15};
  w.refile(b);
  EXPECT_EQ(listOf(w, b->cell), (std::vector<int>{1}));
  EXPECT_EQ(listOf(w, c->cell), (std::vector<int>{0, 2}));
}

// Only the heads are reset. A particle keeps its old cell and link, so b still points to 0, and
// particles must be pushed again after a clear.
TEST_F(GridTest, ClearGridEmptiesCellsOnly) {
  Particle* a = w.createParticle(15, 15, 15);
  Particle* b = w.createParticle(15, 15, 15);
  w.clearGrid();
  EXPECT_TRUE(listOf(w, a->cell).empty());
  EXPECT_EQ(a->cell[0], 2);
  EXPECT_EQ(b->nextInCell, 0);
}

// A clear empties the cells used since the last one, whether it remembers
// them one by one or, past its capacity, empties the whole grid; the cells of
// a cleared grid fill again from empty.
TEST_F(GridTest, ClearEmptiesEveryUsedCellUpToAndPastTheRememberedCount) {
  for (int cells : {3, SpatialGrid::kUsedCapacity + 5}) {
    Particle* p = w.createParticle(15, 15, 15);
    std::vector<int> used;
    for (int k = 0; k < cells; ++k) {
      // Counts through x, then y, then z, so each k has its own cell. Starting z at 3 keeps clear
      // of cell 2, 2, 2, where the particle was created.
      const int cell[3] = {k % kGridX, (k / kGridX) % kGridY, k / (kGridX * kGridY) + 3};
      // The unlink must come before p->cell changes, as that field names the list the particle is
      // on.
      w.unlinkCell(p->cell, p);
      std::copy(cell, cell + 3, p->cell);
      w.pushCell(cell, p);
      used.push_back(static_cast<int>(cellIndex(cell[0], cell[1], cell[2])));
    }
    EXPECT_EQ(w.grid.usedOverflowed, cells > SpatialGrid::kUsedCapacity);
    w.clearGrid();
    for (int c : used) ASSERT_EQ(w.grid.head(c), -1) << cells << " cells, cell " << c;
    EXPECT_EQ(w.grid.head(cellIndex(2, 2, 2)), -1);
    w.pushCell(p->cell, p);
    EXPECT_EQ(listOf(w, p->cell), (std::vector<int>{p->index}));
    w.init(1000, 1000, 1000, 10, 10, 10);
  }
}

// The highest x cell is 401, so 402 is just outside. The particle is unlinked first, so its link
// is already -1 and a refused push has to leave it that way.
TEST_F(GridTest, PushOutsideTheGridIsRefused) {
  Particle* a = w.createParticle(15, 15, 15);
  const int outside[3] = {402, 0, 0};
  w.unlinkCell(a->cell, a);
  w.pushCell(outside, a);
  EXPECT_EQ(w.grid.head(kGridCells - 1), -1);
  EXPECT_EQ(a->nextInCell, -1);
}
