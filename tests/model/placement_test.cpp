/*
 * Checks how placement turns a model into particles, springs and skin triangles, and how it turns
 * down a model that does not fit. Small hand-made meshes, or single triangles through
 * placeTriangle, go into the fixture's world and scene, and counts, positions and the log are
 * compared with values worked out by hand. Tests that start several cases from an empty world call
 * init on both world and scene in between. Later tests read real model files, step the world after
 * placing, and reduce the outcome to a hash in which creation order counts.
 */
#include "model/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "bodies/body.h"
#include "bodies/emitter_body.h"
#include "model/builders.h"
#include "platform/input_state.h"
#include "platform/virtual_keys.h"
#include "tests/model/model_builder.h"
#include "tests/model/model_fixture.h"
#include "tests/model/world_checks.h"
#include "world/diagnostics.h"
#include "world/scene.h"

namespace {

using Placement = PlacementFixture;

// A regular-ish tetrahedron with all edges shorter than 10.
void tetrahedron(Model& model) {
  // The longest edges are sqrt(65), about 8.06, so nothing is cut. The one group lists all four
  // triangles and uses material 0, whose texture id is 77.
  fillModel(model, {{0, 0, 0}, {8, 0, 0}, {4, 0, 7}, {4, 6, 3}},
            {{{0, 1, 2}}, {{0, 3, 1}}, {{1, 3, 2}}, {{2, 3, 0}}}, {{0, 1, 2, 3}}, {0}, {77});
}

TEST_F(Placement, ShortClosedMeshValues) {
  Model model;
  tetrahedron(model);
  Body* body = placeModelInNewBody(world, scene, logStream, model, 100, 200, 300);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(world.bodyCount, 1);
  EXPECT_EQ(world.bodies[0], body);
  ASSERT_EQ(world.particleCount, 4);
  // Four triangles have 12 sides, and each edge of the closed mesh is shared by two of them, which
  // leaves 6 springs.
  EXPECT_EQ(world.springCount, 6);  // 3T/2
  EXPECT_EQ(scene.triangleCount, 4);
  ASSERT_EQ(scene.groupCount, 1);
  EXPECT_EQ(scene.groups[0].texture, 77);
  EXPECT_EQ(scene.groups[0].firstTriangle, 0);
  EXPECT_EQ(scene.groups[0].endTriangle, 4);
  EXPECT_EQ(body->particleCount, 4);
  EXPECT_EQ(body->springCount, 6);
  // Vertices are made in model order, so this is vertex (4, 6, 3) moved by (100, 200, 300). The
  // sums are whole numbers that a float holds exactly, hence the comparisons without tolerance.
  const Particle& p = world.particles[3];
  EXPECT_EQ(p.position.x, 104.0f);
  EXPECT_EQ(p.position.y, 206.0f);
  EXPECT_EQ(p.position.z, 303.0f);
  EXPECT_EQ(p.fixed, 1);
  EXPECT_EQ(p.visible, 0);
  EXPECT_EQ(p.color.red, 1.0f);
  EXPECT_EQ(p.color.green, 0.0f);
  EXPECT_EQ(p.size, 20.0f);
  EXPECT_EQ(p.minSprings, 1);
  EXPECT_EQ(p.spawnCheck, 1);
  EXPECT_EQ(p.body, body);
  for (int i = 0; i < world.springCount; ++i) {
    const Spring& s = world.springs[i];
    // The length is recomputed from the same positions, and the limits repeat the same float
    // products, so exact equality is expected here too.
    const float length = distance(*s.first, *s.second);
    EXPECT_EQ(s.restLength, length);
    EXPECT_EQ(s.minLength, 0.6f * length);
    EXPECT_EQ(s.breakLength, 1.55f * length);
    EXPECT_EQ(s.stiffness, 6.0f);
    EXPECT_EQ(s.impulseStiffness, 6.0f);
    EXPECT_EQ(s.visible, 0);
    EXPECT_EQ(s.color.red, 0.1f);
  }
  expectConsistent(world, scene);
}

// One triangle and the cut expected first. The letters a, b and o are indices into c, so they also
// pick the matching particles once the corners are created.
struct CutCase {
  const char* what;
  Vec3 c[3];
  int a, b, o;  // the cut edge a-b and the opposite corner; a < 0: not cut
};

// Which side of the line o-m a point lies on.
float side(const Vec3& o, const Vec3& m, const Vec3& p) {
  // This is the z component of (m - o) x (p - o): its sign tells the side and 0 means on the line.
  // Leaving z out is enough because the corners of a case share one z.
  return (m.x - o.x) * (p.y - o.y) - (m.y - o.y) * (p.x - o.x);
}

TEST_F(Placement, CutRules) {
  // Puts the third corner 15 from c0 and 12 from c1: 12.025^2 + y20^2 = 225, and 7.975^2 + y20^2 =
  // 144.
  const float y20 = std::sqrt(225.0f - 12.025f * 12.025f);
  // Puts the apex 12 from both ends of the 11-long base. The two 12s tie, so neither is strictly
  // the longest, and the cut falls to c2-c0.
  const float y12 = std::sqrt(144.0f - 5.5f * 5.5f);
  const CutCase cases[] = {
      {"20/12/15 cuts c0-c1", {{0, 0, 0}, {20, 0, 0}, {12.025f, y20, 0}}, 0, 1, 2},
      {"12/12/11 cuts the shortest, c2-c0", {{0, 0, 0}, {5.5f, y12, 0}, {11, 0, 0}}, 2, 0, 1},
      {"6/8/10 is not cut", {{0, 0, 0}, {6, 0, 0}, {6, 8, 0}}, -1, -1, -1},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    Particle* p[3];
    for (int i = 0; i < 3; ++i)
      p[i] = world.createParticle(c.c[i].x + 500, c.c[i].y + 500, c.c[i].z + 500);
    const float s[3] = {0, 1, 0};
    const float t[3] = {0, 0, 1};
    Body body;
    placeTriangle(world, scene, p[0], p[1], p[2], s, t, &body);
    expectConsistent(world, scene);
    // The 6/8/10 triangle has a longest edge of exactly 10, and a cut needs more than 10. It is
    // therefore kept whole: no new particle, one skin triangle and a spring for each of its edges.
    if (c.a < 0) {
      EXPECT_EQ(world.particleCount, 3);
      EXPECT_EQ(scene.triangleCount, 1);
      EXPECT_EQ(world.springCount, 3);
      continue;
    }
    ASSERT_GT(world.particleCount, 3);
    const Vec3& pa = p[c.a]->position;
    const Vec3& pb = p[c.b]->position;
    const Vec3& po = p[c.o]->position;
    // The first cut point is made before either half is processed, so it takes the slot right
    // after the three corners, however many cuts follow.
    const Particle& m = world.particles[3];
    EXPECT_EQ(m.position.x, (pa.x + pb.x) * 0.5f);
    EXPECT_EQ(m.position.y, (pa.y + pb.y) * 0.5f);
    EXPECT_EQ(m.fixed, 1);
    EXPECT_EQ(m.body, &body);
    // (o, a, m) is placed before (o, b, m): every skin triangle on a's side
    // of o-m comes before every one on b's side.
    const float aSide = side(po, m.position, pa);
    bool onB = false;
    for (int i = 0; i < scene.triangleCount; ++i) {
      const SkinTriangle& tri = scene.triangles[i];
      // The centroid stands for the whole piece. Corners may lie on the line o-m itself, where the
      // sign says nothing, but the centroid lies clearly on one side.
      Vec3 centre;
      for (Particle* k : tri.corners) {
        centre.x += k->position.x / 3;
        centre.y += k->position.y / 3;
      }
      const bool onA = (side(po, m.position, centre) > 0) == (aSide > 0);
      // Once a piece on b's side has been seen, onB stays set, so a later piece on a's side makes
      // the next check fail.
      if (!onA) onB = true;
      EXPECT_FALSE(onA && onB) << "triangle " << i;
      for (int e = 0; e < 3; ++e)
        EXPECT_LE(distance(*tri.corners[e], *tri.corners[(e + 1) % 3]), 10.0f);
    }
    // Without a piece on b's side the order check above would pass without having tested anything.
    EXPECT_TRUE(onB);
  }
}

// The edges are 12, 12 and 8. Neither 12 is strictly longer than the other, and the fallback edge
// c2-c0 is the 8, so the triangle is kept although two of its edges exceed the limit of 10.
TEST_F(Placement, EqualTwelvesWithEightAreNotCut) {
  const float x = 4.0f;
  const float y = std::sqrt(144.0f - 16.0f);
  Particle* a = world.createParticle(500, 500, 500);
  Particle* b = world.createParticle(500 + x, 500 + y, 500);
  Particle* c = world.createParticle(500 + 2 * x, 500, 500);
  const float s[3] = {0, 0, 0};
  placeTriangle(world, scene, a, b, c, s, s, nullptr);
  ASSERT_EQ(world.springCount, 3);
  EXPECT_EQ(world.particleCount, 3);
  // The height of the apex is a rounded square root, so its 12 needs a tolerance. The second
  // spring has the same differences up to sign and must match the first exactly; the base of 8 is
  // exact.
  EXPECT_NEAR(world.springs[0].restLength, 12.0f, 1e-4);
  EXPECT_EQ(world.springs[1].restLength, world.springs[0].restLength);
  EXPECT_EQ(world.springs[2].restLength, 8.0f);
  EXPECT_EQ(a->visible, 0);
}

// The edge a-b is 16 long and the other two are about 8.94, so a-b is cut at (508, 500, 500). The
// pieces have edges of 8, 4 and 8.94, which ends the cutting after one new particle and two skin
// triangles.
TEST_F(Placement, CutPointTextureIsTheEdgeAverage) {
  Particle* a = world.createParticle(500, 500, 500);
  Particle* b = world.createParticle(516, 500, 500);
  Particle* c = world.createParticle(508, 504, 500);
  const float s[3] = {0.2f, 0.6f, 0.9f};
  const float t[3] = {0.1f, 0.3f, 0.7f};
  placeTriangle(world, scene, a, b, c, s, t, nullptr);
  ASSERT_EQ(world.particleCount, 4);
  ASSERT_EQ(scene.triangleCount, 2);
  // The pieces start with the opposite corner and end with the cut point. Texture values must
  // follow their corners into these new places: the value at index 2 of s, 0.9, moves to index 0.
  const SkinTriangle& first = scene.triangles[0];  // (c, a, m)
  EXPECT_EQ(first.corners[0], c);
  EXPECT_EQ(first.corners[1], a);
  EXPECT_EQ(first.texS[0], 0.9f);
  EXPECT_EQ(first.texS[1], 0.2f);
  EXPECT_EQ(first.texS[2], (0.2f + 0.6f) * 0.5f);
  EXPECT_EQ(first.texT[2], (0.1f + 0.3f) * 0.5f);
  const SkinTriangle& second = scene.triangles[1];  // (c, b, m)
  EXPECT_EQ(second.corners[1], b);
  EXPECT_EQ(second.texS[1], 0.6f);
}

// Two triangles sharing a 16-unit edge, other edges 9.
void sharedEdge(Model& model) {
  // With h = sqrt(17) the outer edges are sqrt(64 + 17) = 9, below the limit. The second triangle
  // runs along the shared edge in the opposite direction, which must lead to the same midpoint.
  const float h = std::sqrt(81.0f - 64.0f);
  fillModel(model, {{0, 0, 0}, {16, 0, 0}, {8, h, 0}, {8, -h, 0}}, {{{0, 1, 2}}, {{1, 0, 3}}},
            {{0, 1}});
}

TEST_F(Placement, SharedEdgeSharesTheCutParticle) {
  Model model;
  sharedEdge(model);
  placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
  ASSERT_EQ(world.particleCount, 5);
  EXPECT_EQ(world.particles[4].position.x, 508.0f);
  EXPECT_EQ(world.particles[4].position.y, 500.0f);
  EXPECT_EQ(scene.triangleCount, 4);
  // Four springs run along the outer edges and four join the cut point to the four vertices. The
  // 16-long edge itself gets none, since it is replaced by its halves.
  EXPECT_EQ(world.springCount, 8);
  int uses = 0;
  for (int i = 0; i < scene.triangleCount; ++i)
    for (Particle* c : scene.triangles[i].corners) uses += c == &world.particles[4];
  // Both triangles are split in two and each half has the cut point as a corner. A second particle
  // made at the same spot would lower this count.
  EXPECT_EQ(uses, 4);
  expectConsistent(world, scene);
}

TEST_F(Placement, SecondPlacementReusesCutParticles) {
  Model model;
  sharedEdge(model);
  Body* first = placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
  const int springs = world.springCount;
  Body* second = placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
  ASSERT_NE(second, nullptr);
  // Vertices are made anew even where particles already stand at the same positions; only the cut
  // point is looked up. The second placement therefore adds 4 particles, not 5.
  EXPECT_EQ(world.particleCount, 5 + 4);
  EXPECT_EQ(second->particleCount, 4);
  EXPECT_EQ(first->particleCount, 5);
  // Reusing the cut point does not change its owner, which is why the second body counts 4
  // particles and the first still 5.
  EXPECT_EQ(world.particles[4].body, first);
  EXPECT_EQ(world.springCount, springs * 2);  // every spring has a new vertex end
  EXPECT_EQ(scene.triangleCount, 8);
  EXPECT_EQ(scene.groupCount, 2);
  EXPECT_EQ(scene.groups[1].firstTriangle, 4);
  expectConsistent(world, scene);
}

TEST_F(Placement, LogHoldsVertexCountThenFinished) {
  Model model;
  tetrahedron(model);
  // The first placement finds the stream still on the driver's file.
  logStream.open("data/outer.txt");
  placeModelInNewBody(world, scene, logStream, model, 100, 100, 100);
  // Placement must switch the stream to its own file and let go of it afterwards. The empty outer
  // file shows that nothing was written before the switch.
  EXPECT_FALSE(logStream.attached());
  EXPECT_EQ(readFile("data/outer.txt"), "");
  EXPECT_EQ(readFile("data/placementTest.txt"), "4finished placing");
  // The file is started afresh for each placement; appending would leave the sentence in it twice.
  placeModelInNewBody(world, scene, logStream, model, 200, 100, 100);
  EXPECT_EQ(readFile("data/placementTest.txt"), "4finished placing");
}

TEST_F(Placement, EmptyModelRegistersAnEmptyBody) {
  Model model;
  // Having no vertices is not a reason to refuse: the body is still created and registered, and
  // the log reports a count of 0.
  Body* body = placeModelInNewBody(world, scene, logStream, model, 1, 2, 3);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(world.bodyCount, 1);
  EXPECT_EQ(world.particleCount, 0);
  EXPECT_EQ(readFile("data/placementTest.txt"), "0finished placing");
}

TEST_F(Placement, GroupTextures) {
  Model model;
  fillModel(model, {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{{0, 1, 2}}}, {{0}, {0}, {}, {0}},
            {1, -1, 0, 5}, {11, 22});
  placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
  ASSERT_EQ(scene.groupCount, 4);
  // Material 1 is the second entry of the texture list, so the group gets 22. The material index
  // is looked up, not used as a texture itself.
  EXPECT_EQ(scene.groups[0].texture, 22);
  EXPECT_EQ(scene.groups[1].texture, 0);  // no material
  EXPECT_EQ(scene.groups[2].texture, 11);
  EXPECT_EQ(scene.groups[2].firstTriangle, scene.groups[2].endTriangle);
  EXPECT_EQ(scene.groups[3].texture, 0);  // material the model lacks
  EXPECT_EQ(scene.triangleCount, 3);      // listed three times, placed three times
}

// A placement that does not fit is refused before anything is made, and the
// log says why; one that fits exactly goes through.
TEST_F(Placement, OverflowIsRefusedWhole) {
  // The shared-edge model needs 5 particles, 8 springs, 4 skin triangles, one group and one body.
  // The fills mostly just move a count: kMaxParticles - 5 leaves exactly enough slots,
  // kMaxParticles - 4 leaves one too few. Only the last case makes real particles and springs.
  struct Case {
    const char* what;
    void (*fill)(World& world, Scene& scene);
    bool refused;
  } cases[] = {
      {"particles exactly fit",
       [](World& world, Scene&) { world.particleCount = kMaxParticles - 5; }, false},
      {"particles", [](World& world, Scene&) { world.particleCount = kMaxParticles - 4; }, true},
      {"springs exactly fit", [](World& world, Scene&) { world.springCount = kMaxSprings - 8; },
       false},
      {"springs", [](World& world, Scene&) { world.springCount = kMaxSprings - 7; }, true},
      {"triangles", [](World&, Scene& scene) { scene.triangleCount = kMaxSkinTriangles - 3; },
       true},
      {"groups", [](World&, Scene& scene) { scene.groupCount = kMaxTextureGroups; }, true},
      {"bodies", [](World& world, Scene&) { world.bodyCount = kMaxBodies; }, true},
      {"spring list of a shared cut particle",
       [](World& world, Scene&) {
         // A particle where the cut point will be: it precedes the model's
         // vertices, so its four new springs go to its first list, which
         // holds 197 already.
         Particle* m = world.createParticle(508, 500, 500);
         Particle* other = world.createParticle(0, 0, 0);
         // With 197 springs in the list its capacity is 200, and the four from the cut point to
         // the model's vertices would make 201. The pools themselves still have room, so this
         // limit has to be checked separately.
         for (int i = 0; i < kSpringListCapacity - 3; ++i)
           world.createSpring(other, m, 1, 1, 1, 1, 1);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    c.fill(world, scene);
    // Taken after the fill, so that a refusal is compared with the prepared state and not with an
    // empty world.
    const int particles = world.particleCount, springs = world.springCount,
              triangles = scene.triangleCount, groups = scene.groupCount, bodies = world.bodyCount;
    Model model;
    sharedEdge(model);
    Body* body = placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
    const std::string log = readFile("data/placementTest.txt");
    if (c.refused) {
      EXPECT_EQ(body, nullptr);
      EXPECT_EQ(world.particleCount, particles);
      EXPECT_EQ(world.springCount, springs);
      EXPECT_EQ(scene.triangleCount, triangles);
      EXPECT_EQ(scene.groupCount, groups);
      EXPECT_EQ(world.bodyCount, bodies);
      // rfind with position 0 finds the text only at the very start, so this is a prefix check. It
      // also rejects an empty log, for which the next comparison would hold as npos on both sides.
      EXPECT_EQ(log.rfind("placement refused: ", 0), 0u) << log;
      EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    } else {
      EXPECT_NE(body, nullptr);
      EXPECT_EQ(log, "4finished placing");
    }
  }
}

// Edges that would be cut past every pool, or without end, are refused
// quickly instead of placed.
TEST_F(Placement, RunawayCuttingIsRefused) {
  // The first triangle has an area of 5e11, and a piece with edges up to 10 covers less than 50,
  // so about 1e10 pieces would be needed. In the second, halving an infinite edge gives an
  // infinite midpoint, and one half is as long as before.
  const Vec3 cases[][3] = {{{0, 0, 0}, {1e6f, 0, 0}, {0, 1e6f, 0}},
                           {{INFINITY, 0, 0}, {0, 0, 0}, {0, 20, 0}}};
  for (const auto& c : cases) {
    Model model;
    fillModel(model, {c[0], c[1], c[2]}, {{{0, 1, 2}}}, {{0}});
    EXPECT_EQ(placeModelInNewBody(world, scene, logStream, model, 0, 0, 0), nullptr);
    EXPECT_EQ(world.particleCount, 0);
    EXPECT_EQ(readFile("data/placementTest.txt").rfind("placement refused: ", 0), 0u);
  }
}

TEST_F(Placement, BadIndicesAreRefused) {
  Model model;
  // The triangle names vertex 3 where the vertices end at 2.
  fillModel(model, {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{{0, 1, 3}}}, {{0}});
  EXPECT_EQ(placeModelInNewBody(world, scene, logStream, model, 0, 0, 0), nullptr);
  // Here the triangle is good, but the group lists triangle 1 and the model has just triangle 0.
  fillModel(model, {{0, 0, 0}, {5, 0, 0}, {0, 5, 0}}, {{{0, 1, 2}}}, {{1}});
  EXPECT_EQ(placeModelInNewBody(world, scene, logStream, model, 0, 0, 0), nullptr);
  EXPECT_EQ(world.particleCount, 0);
}

}  // namespace

#ifdef VARDELIX_SHARED_DIR
// Real models either place whole and consistent, or are refused with the world
// untouched: the dry run and the placement agree.
TEST_F(Placement, CorpusModelsPlaceWholeOrNotAtAll) {
  const std::filesystem::path dir = std::filesystem::path(VARDELIX_SHARED_DIR) / "corpus" / "ms3d";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no corpus";
  int placed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ms3d") continue;
    SCOPED_TRACE(entry.path().filename().string());
    Model model;
    // A file the reader rejects is skipped here; this test is about models that can be read. The
    // check on placed after the loop keeps it from passing when nothing was placed.
    if (!model.read(entry.path().string().c_str(), textures)) continue;
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    Body* body = placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
    const std::string log = readFile("data/placementTest.txt");
    if (body == nullptr) {
      EXPECT_EQ(world.particleCount, 0);
      EXPECT_EQ(world.springCount, 0);
      EXPECT_EQ(scene.triangleCount, 0);
      EXPECT_EQ(log.rfind("placement refused: ", 0), 0u) << log;
      continue;
    }
    ++placed;
    EXPECT_EQ(log, std::to_string(model.vertexCount) + "finished placing");
    // The world was empty before, so the new body must own everything in it.
    EXPECT_EQ(body->particleCount, world.particleCount);
    EXPECT_EQ(body->springCount, world.springCount);
    expectConsistent(world, scene);
    int listed = 0;
    for (int g = 0; g < model.groupCount; ++g) listed += model.groups[g].triangleCount;
    // Cutting turns a listed triangle into several pieces, so the listed number is a lower bound.
    EXPECT_GE(scene.triangleCount, listed);

    // The dry run counts exactly: with room for exactly this placement it
    // goes through, with one slot less it is refused. Big placements check
    // the particle pool only, to keep the sanitizer run short.
    const int need[3] = {world.particleCount, world.springCount, scene.triangleCount};
    const int pools = world.particleCount < 1000 ? 3 : 1;
    for (int pool = 0; pool < pools; ++pool)
      for (int spare = 0; spare <= 1; ++spare) {
        world.init(1000, 1000, 1000, 10, 10, 10);
        scene.init();
        // The starting count leaves need slots when spare is 1 and need - 1 when it is 0. If 5
        // particles are needed, the count starts at kMaxParticles - 5 or kMaxParticles - 4. It has
        // to be set after init, which would reset it.
        int* count[3] = {&world.particleCount, &world.springCount, &scene.triangleCount};
        const int capacity[3] = {kMaxParticles, kMaxSprings, kMaxSkinTriangles};
        *count[pool] = capacity[pool] - need[pool] + 1 - spare;
        EXPECT_EQ(placeModelInNewBody(world, scene, logStream, model, 500, 500, 500) != nullptr,
                  spare == 1)
            << "pool " << pool << " spare " << spare;
      }
  }
  EXPECT_GT(placed, 0);
}
#endif

// Triangles fanned around one edge: its spring can edge ten of them.
TEST_F(Placement, SpringTriangleListLimit) {
  for (int fan : {10, 11}) {
    SCOPED_TRACE(fan);
    world.init(1000, 1000, 1000, 10, 10, 10);
    scene.init();
    std::vector<Vec3> vertices = {{0, 0, 0}, {6, 0, 0}};
    std::vector<MeshTriangle> triangles;
    std::vector<int> group;
    for (int i = 0; i < fan; ++i) {
      const float angle = i * 0.5f;
      // Each fan vertex is sqrt(9 + 16) = 5 from both ends of the 6-long edge, so nothing is cut
      // and the shared edge keeps one spring. The angles stay at or below 5 radians, less than a
      // full turn, so no two vertices coincide.
      vertices.push_back({3, 4 * std::cos(angle), 4 * std::sin(angle)});
      triangles.push_back({{0, 1, i + 2}});
      group.push_back(i);
    }
    Model model;
    fillModel(model, vertices, triangles, {group});
    Body* body = placeModelInNewBody(world, scene, logStream, model, 500, 500, 500);
    EXPECT_EQ(body != nullptr, fan == 10);
    EXPECT_EQ(scene.triangleCount, fan == 10 ? 10 : 0);
  }
}

TEST_F(Placement, PlacedModelHangsUntilReleased) {
  Model model;
  tetrahedron(model);
  placeModelInNewBody(world, scene, logStream, model, 500, 300, 500);
  for (int i = 0; i < 5; ++i) world.step();
  // The vertices are still fixed, so five steps must leave the height exactly as placed.
  EXPECT_EQ(world.particles[0].position.y, 300.0f);
  releaseFixed(world);
  for (int i = 0; i < 20; ++i) world.step();
  for (int i = 0; i < 4; ++i)
    EXPECT_LT(world.particles[i].position.y, model.vertices[i].position.y + 300.0f);
  // The springs hold the shape: the edges keep close to their rest lengths.
  for (int i = 0; i < world.springCount; ++i) {
    // Falling moves the whole shape, so the heights above say nothing about its form. The spring
    // lengths show that it neither collapsed nor came apart.
    const Spring& s = world.springs[i];
    EXPECT_EQ(s.active, 1);
    EXPECT_NEAR(distance(*s.first, *s.second), s.restLength, 0.5f);
  }
}

namespace {

// FNV-1a over everything a placement leaves: particles, springs, skin
// triangles and texture groups, references as pool indices.
struct LayoutHash {
  std::uint64_t h = 1469598103934665603ull;
  // Works on raw bytes, so even 0.0 and -0.0 give different hashes, and the order of calls
  // matters. The product wraps modulo 2^64, which is well defined for unsigned numbers.
  void mix(const void* data, std::size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
  }
  void mixInt(int v) { mix(&v, sizeof v); }
};

// References are mixed as indices because addresses differ between runs and between worlds. Mixing
// the length ahead of each list keeps its end apart from the start of the next. Velocities are
// left out, so a test that cares about motion must compare them itself.
std::uint64_t layoutHash(const World& w, const Scene& sc) {
  LayoutHash h;
  h.mixInt(w.particleCount);
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    h.mix(&p.position, sizeof p.position);
    h.mix(&p.visible, 1);
    h.mix(&p.fixed, 1);
    // Stays -1 for a particle whose body is not registered in this world, including one without a
    // body.
    int owner = -1;
    for (int b = 0; b < w.bodyCount; ++b)
      if (p.body == w.bodies[b]) owner = b;
    h.mixInt(owner);
  }
  h.mixInt(w.springCount);
  for (int i = 0; i < w.springCount; ++i) {
    const Spring& s = w.springs[i];
    h.mixInt(s.first->index);
    h.mixInt(s.second->index);
    h.mix(&s.restLength, 4);
    h.mix(&s.minLength, 4);
    h.mix(&s.breakLength, 4);
    h.mixInt(s.triangleCount);
  }
  h.mixInt(sc.triangleCount);
  for (int i = 0; i < sc.triangleCount; ++i) {
    const SkinTriangle& t = sc.triangles[i];
    for (int c = 0; c < 3; ++c) {
      h.mixInt(t.corners[c]->index);
      h.mixInt(t.edges[c] ? t.edges[c]->index : -1);
    }
    h.mix(t.texS, sizeof t.texS);
    h.mix(t.texT, sizeof t.texT);
  }
  h.mixInt(sc.groupCount);
  for (int g = 0; g < sc.groupCount; ++g) {
    h.mixInt(sc.groups[g].texture);
    h.mixInt(sc.groups[g].firstTriangle);
    h.mixInt(sc.groups[g].endTriangle);
  }
  return h.h;
}

// An irregular closed mesh with long edges and an extra triangle on one of
// them, in two groups with their own textures.
void cutModel(Model& model) {
  // The last triangle hangs on edge 1-2, which triangles 0 and 2 use as well. That edge is
  // sqrt(1526), about 39 long, so its cut points are wanted by three triangles, and across both
  // groups.
  fillModel(model, {{0, 0, 0}, {37, 0, 0}, {11, 29, 3}, {14, 9, 41}, {37, 12, 0}},
            {{{0, 1, 2}, {0.0f, 1.0f, 0.3f}, {0.0f, 0.1f, 0.9f}},
             {{0, 3, 1}, {0.0f, 0.5f, 1.0f}, {0.2f, 0.7f, 0.4f}},
             {{1, 3, 2}, {0.9f, 0.4f, 0.3f}, {0.6f, 0.8f, 0.1f}},
             {{2, 3, 0}, {0.3f, 0.4f, 0.0f}, {0.9f, 0.8f, 0.2f}},
             {{1, 4, 2}, {0.1f, 0.2f, 0.3f}, {0.3f, 0.2f, 0.1f}}},
            {{0, 1, 2}, {3, 4}}, {0, 1}, {41, 42});
}

}  // namespace

// Placed twice at one offset (the second placement finds the first one's cut
// points and springs) and once elsewhere: the particles, springs, skin
// triangles and groups, in their order, are pinned.
TEST_F(Placement, GoldenLayoutOfACutModel) {
  Model model;
  cutModel(model);
  for (const Vec3& at : {Vec3{500, 500, 500}, Vec3{500, 500, 500}, Vec3{200, 100, 300}})
    ASSERT_NE(placeModelInNewBody(world, scene, logStream, model, at.x, at.y, at.z), nullptr);
  expectConsistent(world, scene);
  // Three placements make 15 vertex particles, and the other 174 are cut points. Skin triangles
  // are not shared between placements: 534 is three times 178.
  EXPECT_EQ(world.particleCount, 189);
  EXPECT_EQ(world.springCount, 558);
  EXPECT_EQ(scene.triangleCount, 534);
  // Equal counts could hide a changed order of creation; the hash does not. It also covers exact
  // float bits, so a reordered sum in the placement can change it.
  EXPECT_EQ(layoutHash(world, scene), 0x5d550ce578a835ebull);
}

// A second world, with its own emitter, a placed model and a ball only the
// first one has, stepped side by side with the first: it ends exactly as a
// third world holding the same things stepped alone. The emitter's particles
// land in the world that steps it.
TEST_F(Placement, TwoWorldsSteppedSideBySideShareNoState) {
  Model model;
  cutModel(model);
  // Members are destroyed in reverse order, so the emitter goes before the world it was built on.
  struct Sandbox {
    std::unique_ptr<World> world = std::make_unique<World>();
    std::unique_ptr<Scene> scene = std::make_unique<Scene>();
    LogStream log;
    std::unique_ptr<EmitterBody> emitter;
  };
  // One key table for the emitters of all three worlds.
  std::uint8_t keys[256] = {};
  std::uint8_t buttons[2] = {};
  // The key is pressed after the emitters are built, so they must see the arrays themselves
  // through this and not an earlier state.
  const InputState input{keys, buttons};
  // A failing ASSERT_NE returns from this lambda only, not from the test. The order of the steps
  // matters as well: second and alone match only because both are filled in the same way.
  auto fill = [&model, &input](Sandbox& box, bool withBall) {
    box.emitter = std::make_unique<EmitterBody>(*box.world, input);
    box.world->registerBody(box.emitter.get());
    if (withBall) buildBall(*box.world, 300, 150, 300, 50);
    ASSERT_NE(placeModelInNewBody(*box.world, *box.scene, box.log, model, 200, 100, 200), nullptr);
    releaseFixed(*box.world);
  };
  Sandbox first, second, alone;
  fill(first, true);
  fill(second, false);
  fill(alone, false);
  const int before = second.world->particleCount;
  keys[kVkG] = 1;
  // The two worlds take turns, so state kept outside a world would pass from one to the other
  // here, while the third world runs its 40 steps undisturbed.
  for (int i = 0; i < 40; ++i) {
    first.world->step();
    second.world->step();
  }
  for (int i = 0; i < 40; ++i) alone.world->step();
  keys[kVkG] = 0;

  // Emissions in steps 2, 13, 24 and 35 of each world.
  EXPECT_EQ(second.world->particleCount, before + 4);
  // The ball accounts for the 237. Emissions are 11 steps apart, so after step 35 the next would
  // fall in step 46, beyond the 40 run here.
  EXPECT_EQ(first.world->particleCount, before + 237 + 4);
  ASSERT_EQ(second.world->particleCount, alone.world->particleCount);
  EXPECT_EQ(layoutHash(*second.world, *second.scene), layoutHash(*alone.world, *alone.scene));
  // The layout hash covers positions but not velocities, and a difference there would show only in
  // later steps.
  for (int i = 0; i < second.world->particleCount; ++i) {
    const Particle& p = second.world->particles[i];
    const Particle& q = alone.world->particles[i];
    ASSERT_EQ(std::memcmp(&p.velocity, &q.velocity, sizeof p.velocity), 0) << "particle " << i;
  }
  // The ball must make a difference, which shows that the equality above is not simply a hash
  // blind to the contents.
  EXPECT_NE(layoutHash(*first.world, *first.scene), layoutHash(*second.world, *second.scene));
}
