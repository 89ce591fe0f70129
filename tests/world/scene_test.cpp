/*
 * Checks a scene's starting state, the linking of skin triangles to springs, and the filling of
 * the triangle pool and texture groups. Adding a triangle looks up the springs between its corners
 * and also records the triangle in each spring found, so the tests look at both sides of that
 * link. The limits are tested by filling a list and then checking that the refused call left the
 * counts as they were.
 */
#include "world_fixture.h"

using SceneTest = WorldTest;

TEST_F(SceneTest, InitGivesDefaultsAndFlags) {
  EXPECT_EQ(sc.groupCount, 0);
  EXPECT_EQ(sc.triangleCount, 0);
  EXPECT_EQ(sc.floorTexture, 0u);
  EXPECT_EQ(sc.drawParticles, 1);
  EXPECT_EQ(sc.drawSprings, 1);
  EXPECT_EQ(sc.drawSkin, 1);
  EXPECT_EQ(sc.drawFloor, 1);
  EXPECT_EQ(sc.drawAxes, 1);
  EXPECT_EQ(sc.drawHiddenSprings, 0);
  EXPECT_EQ(sc.drawHiddenParticles, 0);
  // The first slot, one in the middle and the last show that the whole pool is set up, not just
  // its start.
  for (int i : {0, 123, kMaxSkinTriangles - 1}) {
    EXPECT_EQ(sc.triangles[i].index, i);
    EXPECT_EQ(sc.triangles[i].visible, 1);
    EXPECT_EQ(sc.triangles[i].edges[1], nullptr);
  }
  EXPECT_EQ(sc.groups[299].endTriangle, 0);
}

// Edge k joins corner k to the next one, wrapping at the end: 0 is a-b, 1 is b-c, 2 is c-a. Only
// c-a is tied at first, so edges 0 and 1 are null.
TEST_F(SceneTest, AddTriangleFindsEdgesInCornerOrder) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(10, 0, 0);
  Particle* c = w.createParticle(0, 0, 10);
  Spring* ca = tie(c, a);
  Particle* corners[3] = {a, b, c};
  const float s[3] = {0.1f, 0.2f, 0.3f};
  const float t[3] = {0.4f, 0.5f, 0.6f};
  SkinTriangle* tri = sc.addTriangle(corners, s, t);
  ASSERT_EQ(tri, &sc.triangles[0]);
  EXPECT_EQ(sc.triangleCount, 1);
  EXPECT_EQ(tri->edges[0], nullptr);
  EXPECT_EQ(tri->edges[1], nullptr);
  EXPECT_EQ(tri->edges[2], ca);
  EXPECT_EQ(tri->corners[1], b);
  EXPECT_EQ(tri->texS[2], 0.3f);
  EXPECT_EQ(tri->texT[0], 0.4f);
  EXPECT_EQ(ca->triangleCount, 1);
  EXPECT_EQ(ca->triangles[0], tri);

  // Edges are looked up when a triangle is added, so the springs made here are found by the second
  // triangle. Spring c-a now lists both triangles.
  Spring* ab = tie(a, b);
  Spring* bc = tie(b, c);
  SkinTriangle* second = sc.addTriangle(corners, s, t);
  EXPECT_EQ(second->edges[0], ab);
  EXPECT_EQ(second->edges[1], bc);
  EXPECT_EQ(ca->triangleCount, 2);
  EXPECT_EQ(ca->triangles[1], second);
}

TEST_F(SceneTest, AddTriangleRefusesAFullSpringListWithoutWriting) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(10, 0, 0);
  Particle* c = w.createParticle(0, 0, 10);
  Spring* ab = tie(a, b);
  Spring* bc = tie(b, c);
  for (int i = 0; i < kTrianglesPerSpring; ++i) ASSERT_NE(triangle(a, b, c), nullptr);
  // Triangle a, b, d shares the full spring a-b but also has the free spring b-d. The count of 0
  // on b-d shows that every edge is checked before any is written.
  Particle* d = w.createParticle(0, 10, 0);
  Spring* bd = tie(b, d);
  EXPECT_EQ(triangle(a, b, d), nullptr);
  EXPECT_EQ(sc.triangleCount, kTrianglesPerSpring);
  EXPECT_EQ(bd->triangleCount, 0);
  EXPECT_EQ(ab->triangleCount, kTrianglesPerSpring);
  EXPECT_EQ(bc->triangleCount, kTrianglesPerSpring);
  EXPECT_FALSE(addTriangleRef(ab, &sc.triangles[0]));
  EXPECT_FALSE(addTriangleRef(nullptr, &sc.triangles[0]));
}

TEST_F(SceneTest, AddTriangleRefusesAFullPoolAndShowsReusedSlots) {
  Particle* a = w.createParticle(0, 0, 0);
  Particle* b = w.createParticle(10, 0, 0);
  Particle* c = w.createParticle(0, 0, 10);
  // Jumps to the last free slot without adding the others. No springs are tied here, so the
  // refusal of the second triangle can only come from the full pool.
  sc.triangleCount = kMaxSkinTriangles - 1;
  sc.triangles[kMaxSkinTriangles - 1].visible = 0;  // as a snapshot may leave it
  SkinTriangle* last = triangle(a, b, c);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->visible, 1);
  EXPECT_EQ(triangle(a, b, c), nullptr);
  EXPECT_EQ(sc.triangleCount, kMaxSkinTriangles);
}

TEST_F(SceneTest, TextureGroupsAppendUntilFull) {
  EXPECT_TRUE(sc.beginTextureGroup(7));
  EXPECT_EQ(sc.groupCount, 1);
  EXPECT_EQ(sc.groups[0].texture, 7);
  EXPECT_EQ(sc.groups[0].firstTriangle, sc.groups[0].endTriangle);
  // Starts at 1 because the first call took slot 0, so group i gets texture i. The last group
  // still having kMaxTextureGroups - 1 shows that the refused 999 overwrote nothing.
  for (int i = 1; i < kMaxTextureGroups; ++i) ASSERT_TRUE(sc.beginTextureGroup(i));
  EXPECT_FALSE(sc.beginTextureGroup(999));
  EXPECT_EQ(sc.groupCount, kMaxTextureGroups);
  EXPECT_EQ(sc.groups[kMaxTextureGroups - 1].texture, kMaxTextureGroups - 1);
}
