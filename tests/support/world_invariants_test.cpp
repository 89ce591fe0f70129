/*
 * Tests the checker both ways: sound worlds must give an empty string, and damaged ones the
 * message for their damage. SoundWorld builds the same small scene for each test and steps it 200
 * times. BrokenWorld confirms that this scene passes, applies one case's damage and searches the
 * result for the expected words. Those words contain slot numbers, so they depend on the order in
 * which SoundWorld creates its particles, springs and triangles.
 */
#include "tests/support/world_invariants.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "world/scene.h"
#include "world/world.h"

namespace {

// A tetrahedron of springs skinned by four triangles, a free particle beside
// it, a fixed one above and a lone particle made last, dropped for a while.
struct SoundWorld {
  std::unique_ptr<World> owned = std::make_unique<World>();
  std::unique_ptr<Scene> ownedScene = std::make_unique<Scene>();
  // Members are initialised in declaration order, so the two owners have to stay above these
  // references.
  World& w = *owned;
  Scene& sc = *ownedScene;
  Particle* corner[4] = {};
  Spring* edge[6] = {};
  SkinTriangle* face[4] = {};
  Particle* loose = nullptr;
  Particle* fixed = nullptr;
  Particle* last = nullptr;

  SoundWorld() {
    corner[0] = w.createParticle(100.0f, 50.0f, 100.0f);
    corner[1] = w.createParticle(108.0f, 50.0f, 100.0f);
    corner[2] = w.createParticle(104.0f, 50.0f, 107.0f);
    corner[3] = w.createParticle(104.0f, 57.0f, 103.0f);
    // The pairs run 0-1, 0-2, 0-3, 1-2, 1-3, 2-3, so edge[5] joins corners 2 and 3. Keeping a
    // below b gives each spring the lower slot as its first end, as checkSpringLists demands.
    int e = 0;
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b)
        edge[e++] = w.createSpring(corner[a], corner[b], 8.0f, 6.4f, 20.0f, 1.0f, 1.0f);
    const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {1, 2, 3}, {0, 2, 3}};
    const float st[3] = {0.0f, 0.5f, 1.0f};
    for (int k = 0; k < 4; ++k) {
      Particle* corners[3] = {corner[faces[k][0]], corner[faces[k][1]], corner[faces[k][2]]};
      face[k] = sc.addTriangle(corners, st, st);
    }
    // The corners took slots 0 to 3, so the next three particles get 4, 5 and 6.
    loose = w.createParticle(140.0f, 30.0f, 100.0f);
    fixed = w.createParticle(300.0f, 300.0f, 300.0f);
    fixed->fixed = 1;
    last = w.createParticle(500.0f, 80.0f, 500.0f);
    for (int i = 0; i < 200; ++i) w.step();
  }
};

TEST(WorldInvariants, SoundWorldPasses) {
  SoundWorld s;
  EXPECT_EQ(invariants::firstViolation(s.w, s.sc), "");
  EXPECT_EQ(invariants::firstViolation(s.w), "");
}

TEST(WorldInvariants, BreakingKeepsTheWorldSound) {
  SoundWorld s;
  s.w.breakSpring(s.edge[0]);
  for (int i = 0; i < 50; ++i) s.w.step();
  EXPECT_EQ(s.edge[0]->active, 0);
  EXPECT_EQ(s.face[0]->visible, 0);
  EXPECT_EQ(invariants::firstViolation(s.w, s.sc), "");
}

TEST(WorldInvariants, FixedParticleMovedWithoutRefilingPasses) {
  SoundWorld s;
  // The stored cell still matches the list the particle is in, which satisfies checkGrid, and
  // checkCellsMatchPositions skips fixed particles.
  s.fixed->position = Vec3{700.0f, 20.0f, 50.0f};  // as the emitter moves its particle
  EXPECT_EQ(invariants::firstViolation(s.w, s.sc), "");
}

// One piece of damage and the message it must cause. An empty expected means that the damage must
// go unreported under the given checks.
struct BrokenCase {
  const char* name;
  std::function<void(SoundWorld&)> damage;
  const char* expected;  // a part of the first violation's description
  unsigned checks = invariants::kAll;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The damage must get past the checks that run before the one it aims at, or another message comes
// first. So the infinite position is given to the fixed particle, which the cell comparison skips,
// leaving it to checkFinite. Lowering particleCount to 6 drops the last slot while its cell still
// lists it.
const BrokenCase kBrokenCases[] = {
    {"particle pool overrun", [](SoundWorld& s) { s.w.particleCount = kMaxParticles + 1; },
     "particleCount 5001 is outside"},
    {"list count past capacity",
     [](SoundWorld& s) { s.corner[0]->springsAsFirstCount = kSpringListCapacity + 1; },
     "particle 0 has springsAsFirstCount 201"},
    {"stored spring count", [](SoundWorld& s) { s.corner[1]->springCount += 1; },
     "particle 1 has springCount 4 but lists 2 + 1"},
    {"listed spring inactive", [](SoundWorld& s) { s.edge[5]->active = 0; },
     "particle 2 springsAsFirst[0] is spring 5, inactive"},
    {"listed spring ends elsewhere", [](SoundWorld& s) { s.edge[3]->first = s.corner[0]; },
     "particle 1 springsAsFirst[0] is spring 3, whose first end is another particle"},
    {"list entry outside the pool",
     [](SoundWorld& s) { s.corner[0]->springsAsFirst[1] = s.w.springs + s.w.springCount; },
     "particle 0 springsAsFirst[1] is not a spring in use"},
    {"spring listed twice",
     [](SoundWorld& s) {
       Particle& p = *s.corner[0];
       p.springsAsFirst[p.springsAsFirstCount++] = s.edge[0];
       // Keeps the stored total equal to the two list counts; otherwise that mismatch would be
       // reported before the duplicate.
       ++p.springCount;
     },
     "particle 0 lists spring 0 twice in springsAsFirst"},
    {"active spring missing from a list",
     [](SoundWorld& s) {
       // Corner 3 is the second end of springs 2, 4 and 5, so shortening the list by one drops
       // spring 5.
       --s.corner[3]->springsAsSecondCount;
       --s.corner[3]->springCount;
     },
     "active spring 5 is listed 1 times by its first end, 0 by its second"},
    {"spring ends past the bound", [](SoundWorld& s) { s.w.pairTable.springEndsBelow = 2; },
     "ends at or past springEndsBelow 2"},
    {"particle missing from its cell",
     [](SoundWorld& s) { s.w.unlinkCell(s.loose->cell, s.loose); },
     "particle 4 is missing from the list of its cell"},
    {"cell list loops", [](SoundWorld& s) { s.last->nextInCell = s.last->index; },
     "lists particle 6 twice"},
    {"particle in two cells",
     [](SoundWorld& s) {
       int other[3] = {s.loose->cell[0] + 5, s.loose->cell[1], s.loose->cell[2]};
       // The particle's own cell number is unchanged. x weighs most in the cell order, so the cell
       // five further on is walked second and finds the particle already seen.
       s.w.pushCell(other, s.loose);
     },
     "particle 4 is listed in two cells"},
    {"filed under another cell", [](SoundWorld& s) { s.loose->cell[0] += 1; },
     "lists particle 4, filed under"},
    {"cell lists a slot past the pool", [](SoundWorld& s) { s.w.particleCount = s.last->index; },
     "lists 6, not a particle in use"},
    {"cell outside the grid", [](SoundWorld& s) { s.loose->cell[1] = kGridY; },
     "particle 4 is filed under cell (15, 102, 11), outside the grid"},
    {"moved without refiling", [](SoundWorld& s) { s.loose->position.x += 50.0f; },
     "particle 4 at (190"},
    {"moved without refiling, not checked", [](SoundWorld& s) { s.loose->position.x += 50.0f; }, "",
     invariants::kAll & ~invariants::kCellsMatchPositions},
    {"velocity not finite", [](SoundWorld& s) { s.last->velocity.y = kNaN; },
     "particle 6 has a velocity that is not finite"},
    {"position not finite",
     [](SoundWorld& s) { s.fixed->position.z = std::numeric_limits<float>::infinity(); },
     "particle 5 has a position that is not finite"},
    {"hidden triangle still listed", [](SoundWorld& s) { s.face[2]->visible = 0; },
     "hidden triangle 2 is still listed by spring"},
    {"triangle corner not in use", [](SoundWorld& s) { s.face[1]->corners[2] = nullptr; },
     "triangle 1 corner 2 is not a particle in use"},
    {"visible triangle on a broken spring",
     [](SoundWorld& s) {
       // Taken out of its lists as breaking does, but its triangles left as
       // they were.
       s.w.removeSpring(s.corner[0], s.edge[0], true);
       // The flag picks the list: true for the first end, as for corner 0 above, and false for the
       // second.
       s.w.removeSpring(s.corner[1], s.edge[0], false);
       s.edge[0]->active = 0;
     },
     "visible triangle 0 has inactive spring 0 as an edge"},
    {"spring lists a triangle that lacks it",
     [](SoundWorld& s) {
       Spring& e = *s.edge[5];
       // Face 0 has corners 0, 1 and 2 and does not name spring 5, so the walk over triangles
       // misses this entry and the walk over springs finds it.
       e.triangles[e.triangleCount++] = s.face[0];
     },
     "spring 5 lists triangle 0 1 times, which has it as 0 edges"},
    {"triangle listed twice",
     [](SoundWorld& s) {
       Spring& e = *s.edge[0];
       e.triangles[e.triangleCount++] = s.face[0];
     },
     "visible triangle 0 has spring 0 as 1 edges but is listed 2 times"},
    {"pair bits of joined ends",
     [](SoundWorld& s) { s.w.pairTable.set(World::pairBit(*s.corner[2], *s.corner[0]), true); },
     "particles 0 and 2 are joined by spring 1 but their pair bits meet"},
    {"registered body missing", [](SoundWorld& s) { s.w.bodyCount = 1; },
     "registered body 0 is none"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BrokenCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) {
  *os << c.name;
}

class BrokenWorld : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenWorld, FailsWithItsViolation) {
  SoundWorld s;
  // Stops the test if the world is unsound before the damage, since a later message could not then
  // be put down to the case.
  ASSERT_EQ(invariants::firstViolation(s.w, s.sc), "");
  GetParam().damage(s);
  const std::string found = invariants::firstViolation(s.w, s.sc, GetParam().checks);
  // Searching for an empty string succeeds in any text, so a case that expects no violation needs
  // its own comparison.
  if (std::string(GetParam().expected).empty())
    EXPECT_EQ(found, "");
  else
    EXPECT_NE(found.find(GetParam().expected), std::string::npos) << "found: " << found;
}

// Test names may hold letters, digits and underscores, so other characters become underscores:
// "cell list loops" gives cell_list_loops. Two case names must not turn into the same one.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenWorld, ::testing::ValuesIn(kBrokenCases),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
