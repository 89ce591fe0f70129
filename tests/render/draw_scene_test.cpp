#include "render/draw_scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bodies/body.h"
#include "bodies/player_body.h"
#include "render/texture_loader.h"
#include "tests/platform/scripted_platform.h"
#include "tests/render/gl_fixture.h"
#include "tests/render/temp_dir.h"
#include "tools/assets/textures.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

constexpr float kPi = 3.14159265f;

// Pixels per world unit at distance d straight ahead: the 45-degree view
// spans 2 d tan(22.5 degrees) units over 480 rows.
double pixelsPerUnit(double d) {
  return GlTest::kHeight / (2.0 * d * std::tan(kPi / 8.0));
}

struct Box {
  int left = GlTest::kWidth, top = GlTest::kHeight, right = -1, bottom = -1, count = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

class DrawSceneTest : public GlTest {
 protected:
  // A camera whose feet stand at `feet`; the eye is 220 above them.
  void placeCamera(float x, float y, float z, float yaw, float pitch) {
    Particle* feet = world.createParticle(x, y, z);
    ASSERT_NE(feet, nullptr);
    camera.addParticle(feet);
    camera.yaw = yaw;
    camera.pitch = pitch;
    ASSERT_TRUE(world.registerBody(&camera));
  }
  Vec3 eye() const {
    const Vec3& p = camera.firstParticle->position;
    return {p.x, p.y + camera.eyeHeight, p.z};
  }
  // A point `distance` straight along the camera's line of sight.
  Vec3 ahead(float distance) const {
    const Vec3 e = eye();
    const Vec3 d = camera.viewDirection();
    return {e.x + distance * d.x, e.y + distance * d.y, e.z + distance * d.z};
  }
  void onlyFlag(std::uint8_t Scene::*flag) {
    for (auto f : {&Scene::drawParticles, &Scene::drawSprings, &Scene::drawSkin, &Scene::drawFloor,
                   &Scene::drawAxes, &Scene::drawHiddenSprings, &Scene::drawHiddenParticles})
      scene.*f = 0;
    scene.*flag = 1;
  }
  static Box boxOf(const Frame& f, bool (*match)(Pixel)) {
    Box b;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (match(f.at(x, y))) {
          b.left = std::min(b.left, x);
          b.right = std::max(b.right, x);
          b.top = std::min(b.top, y);
          b.bottom = std::max(b.bottom, y);
          ++b.count;
        }
    return b;
  }
  static bool isBlack(Pixel p) { return p.r == 0 && p.g == 0 && p.b == 0; }
  static bool isRed(Pixel p) { return p.r > 200 && p.g < 40 && p.b < 40; }
  static bool isWhite(Pixel p) { return p.r > 240 && p.g > 240 && p.b > 240; }

  std::uint8_t keys[256] = {};
  std::uint8_t buttons[2] = {};
  ScriptedCursor cursor;
  PlayerBody camera{InputState{keys, buttons}, cursor};
};

TEST_F(DrawSceneTest, AllFlagsOffShowsOnlyTheClearColour) {
  placeCamera(500, 0, 500, kPi, 0);
  const Vec3 front = ahead(200);
  Particle* p = world.createParticle(front.x, front.y, front.z, 1, Color3{1, 0, 0}, 100);
  Particle* q = world.createParticle(front.x + 30, front.y, front.z, 1, Color3{1, 1, 0}, 10);
  ASSERT_TRUE(p && q);
  ASSERT_NE(world.createSpring(p, q, 30, 24, 36, 1, 1), nullptr);

  drawScene(scene, world);
  EXPECT_GT(boxOf(readFrame(), [](Pixel px) { return !isBlack(px); }).count, 1000)
      << "the scene should draw something with the flags on";

  onlyFlag(&Scene::drawParticles);
  scene.drawParticles = 0;
  drawScene(scene, world);
  EXPECT_EQ(boxOf(readFrame(), [](Pixel px) { return !isBlack(px); }).count, 0);
}

TEST_F(DrawSceneTest, FloorFillsTheLowerPartOfTheStartViewWithBrickColours) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("data/texture"));
  ASSERT_TRUE(writeTextures(dir.file("")));
  std::uint32_t names[2] = {0, 0};
  loadBmpTexture(messages, names, dir.file("data/texture/brick.bmp").c_str(), 0);
  loadTgaTexture(messages, names, dir.file("data/texture/atom.tga").c_str(), 1);
  scene.floorTexture = names[0];
  scene.particleTexture = names[1];
  // The player's start, with the player's initial view angles.
  Particle* feet = world.createParticle(200, 1, 500);
  ASSERT_NE(feet, nullptr);
  camera.addParticle(feet);
  ASSERT_TRUE(world.registerBody(&camera));

  drawScene(scene, world);
  const Frame f = readFrame();
  // The floor's far edge (z = 0) is about 150 rows below the centre of the
  // view, its edge x = 0 cuts off the bottom-left corner; the bottom 60 rows
  // right of that are all floor.
  int brick = 0, total = 0;
  for (int y = kHeight - 60; y < kHeight; ++y)
    for (int x = kWidth / 5; x < kWidth; ++x, ++total) {
      const Pixel p = f.at(x, y);
      if (p.r > 60 && p.r >= p.g && p.r > p.b) ++brick;
    }
  EXPECT_GT(brick, total * 95 / 100);
  // Reddish bricks, not only mortar: a good share of strongly red texels.
  int red = 0;
  for (int y = kHeight - 60; y < kHeight; ++y)
    for (int x = kWidth / 5; x < kWidth; ++x) {
      const Pixel p = f.at(x, y);
      if (p.r > p.g + 40 && p.r > p.b + 40) ++red;
    }
  EXPECT_GT(red, total / 2);
  // Above the horizon there is nothing but the clear colour.
  int black = 0;
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth; ++x) black += isBlack(f.at(x, y));
  EXPECT_EQ(black, kWidth * kHeight / 2);
}

struct ViewCase {
  float yaw, pitch;
};

TEST_F(DrawSceneTest, ParticleOfSize100IsASquareOfTwentyUnitsFacingTheCamera) {
  // Straight along -z, and a view turned and tilted up: the billboard is
  // turned with the camera, so both project to the same square.
  for (const ViewCase v : {ViewCase{kPi, 0.0f}, ViewCase{0.7f, 0.5f}}) {
    world.init(1000, 1000, 1000, 10, 10, 10);
    camera.particleCount = 0;
    camera.firstParticle = nullptr;
    placeCamera(500, 0, 500, v.yaw, v.pitch);
    onlyFlag(&Scene::drawParticles);
    const Vec3 at = ahead(200);
    ASSERT_NE(world.createParticle(at.x, at.y, at.z, 1, Color3{1, 0, 0}, 100), nullptr);

    drawScene(scene, world);
    const Box b = boxOf(readFrame(), isRed);
    const double side = 20.0 * pixelsPerUnit(200);  // about 58 pixels
    EXPECT_NEAR(b.width(), side, 2.0) << v.yaw;
    EXPECT_NEAR(b.height(), side, 2.0) << v.yaw;
    EXPECT_NEAR(b.count, side * side, side * 4) << v.yaw;
    EXPECT_NEAR((b.left + b.right) / 2.0, kWidth / 2.0, 2.0) << v.yaw;
    EXPECT_NEAR((b.top + b.bottom) / 2.0, kHeight / 2.0, 2.0) << v.yaw;
  }
}

TEST_F(DrawSceneTest, WithoutAPlayerAtEntryZeroTheViewAndBillboardsStayUnturned) {
  Body plain;
  Particle* owner = world.createParticle(900, 500, 900);
  ASSERT_NE(owner, nullptr);
  plain.addParticle(owner);
  ASSERT_TRUE(world.registerBody(&plain));
  onlyFlag(&Scene::drawParticles);
  // The identity view looks from the origin along -z.
  ASSERT_NE(world.createParticle(0, 0, -200, 1, Color3{1, 0, 0}, 100), nullptr);

  drawScene(scene, world);
  const Box b = boxOf(readFrame(), isRed);
  const double side = 20.0 * pixelsPerUnit(200);
  EXPECT_NEAR(b.width(), side, 2.0);
  EXPECT_NEAR(b.height(), side, 2.0);
}

TEST_F(DrawSceneTest, HiddenSkinTriangleLeavesItsPixelsEmptyWhileItsNeighbourIsDrawn) {
  placeCamera(500, 0, 500, kPi, 0);
  onlyFlag(&Scene::drawSkin);
  // A 40 x 40 square facing the camera 200 ahead, split along a diagonal.
  Particle* c[4] = {world.createParticle(480, 200, 300, 0), world.createParticle(520, 200, 300, 0),
                    world.createParticle(520, 240, 300, 0), world.createParticle(480, 240, 300, 0)};
  for (Particle* p : c) ASSERT_NE(p, nullptr);
  const float s[3] = {0, 1, 1}, t[3] = {0, 0, 1};
  Particle* const lowerRight[3] = {c[0], c[1], c[2]};
  Particle* const upperLeft[3] = {c[0], c[2], c[3]};
  ASSERT_NE(scene.addTriangle(lowerRight, s, t), nullptr);
  SkinTriangle* hidden = scene.addTriangle(upperLeft, s, t);
  ASSERT_NE(hidden, nullptr);
  scene.groups[0] = TextureGroup{0, 0, 2};  // texture 0: plain white
  scene.groupCount = 1;

  const double ppu = pixelsPerUnit(200);
  auto pixelOf = [&](float x, float y) {
    return std::pair<int, int>{int(kWidth / 2 + (x - 500) * ppu),
                               int(kHeight / 2 - (y - 220) * ppu)};
  };
  const auto [lrX, lrY] = pixelOf(507, 213);  // centroid of the lower-right half
  const auto [ulX, ulY] = pixelOf(493, 227);  // centroid of the upper-left half

  drawScene(scene, world);
  Frame f = readFrame();
  EXPECT_TRUE(isWhite(f.at(lrX, lrY)));
  EXPECT_TRUE(isWhite(f.at(ulX, ulY)));

  hidden->visible = 0;
  drawScene(scene, world);
  f = readFrame();
  EXPECT_TRUE(isWhite(f.at(lrX, lrY)));
  EXPECT_TRUE(isBlack(f.at(ulX, ulY)));
  const Box b = boxOf(f, isWhite);
  EXPECT_NEAR(b.count, 40 * ppu * 40 * ppu / 2, 40 * ppu * 2);
}

struct Visibility {
  std::uint8_t active, visible, drawHidden;
  bool drawn;
};

TEST_F(DrawSceneTest, OnlyActiveParticlesAreDrawnAndHiddenOnesOnlyOnRequest) {
  const Visibility cases[] = {
      {0, 1, 0, false}, {0, 1, 1, false}, {0, 0, 1, false},
      {1, 0, 0, false}, {1, 0, 1, true},  {1, 1, 0, true},
  };
  placeCamera(500, 0, 500, kPi, 0);
  onlyFlag(&Scene::drawParticles);
  const Vec3 at = ahead(200);
  Particle* p = world.createParticle(at.x, at.y, at.z, 1, Color3{1, 0, 0}, 100);
  ASSERT_NE(p, nullptr);
  for (const Visibility& c : cases) {
    p->active = c.active;
    p->visible = c.visible;
    scene.drawHiddenParticles = c.drawHidden;
    drawScene(scene, world);
    EXPECT_EQ(isRed(readFrame().at(kWidth / 2, kHeight / 2)), c.drawn)
        << int(c.active) << int(c.visible) << int(c.drawHidden);
  }
}

TEST_F(DrawSceneTest, OnlyActiveSpringsAreDrawnAndHiddenOnesOnlyOnRequest) {
  const Visibility cases[] = {{0, 1, 1, false}, {1, 0, 0, false}, {1, 0, 1, true}, {1, 1, 0, true}};
  placeCamera(500, 0, 500, kPi, 0);
  onlyFlag(&Scene::drawSprings);
  // A vertical spring crossing the centre row of the view.
  Particle* a = world.createParticle(500, 200, 300, 0);
  Particle* b = world.createParticle(500, 240, 300, 0);
  ASSERT_TRUE(a && b);
  Spring* s = world.createSpring(a, b, 40, 32, 48, 1, 1, 1, Color3{1, 0, 0});
  ASSERT_NE(s, nullptr);
  for (const Visibility& c : cases) {
    s->active = c.active;
    s->visible = c.visible;
    scene.drawHiddenSprings = c.drawHidden;
    drawScene(scene, world);
    const Frame f = readFrame();
    bool red = false;
    for (int x = kWidth / 2 - 3; x <= kWidth / 2 + 3; ++x) red |= isRed(f.at(x, kHeight / 2));
    EXPECT_EQ(red, c.drawn) << int(c.active) << int(c.visible) << int(c.drawHidden);
  }
}

TEST_F(DrawSceneTest, LeavesTexturingOnAndBlendingOffOnceParticlesWereDrawn) {
  placeCamera(500, 0, 500, kPi, 0);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  scene.drawParticles = 0;
  drawScene(scene, world);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "only the particle pass switches blending off";

  scene.drawParticles = 1;
  drawScene(scene, world);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  EXPECT_TRUE(depthWrites);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(DrawSceneTest, BillboardsAreHiddenBehindSolidGeometryButNotBehindEachOther) {
  placeCamera(500, 0, 500, kPi, 0);
  onlyFlag(&Scene::drawSkin);
  scene.drawParticles = 1;
  // A white square 150 ahead covering the left half of the view's centre.
  Particle* c[3] = {world.createParticle(440, 150, 350, 0), world.createParticle(500, 150, 350, 0),
                    world.createParticle(500, 290, 350, 0)};
  const float s[3] = {0, 0, 0}, t[3] = {0, 0, 0};
  Particle* const tri[3] = {c[0], c[1], c[2]};
  ASSERT_NE(scene.addTriangle(tri, s, t), nullptr);
  scene.groups[0] = TextureGroup{0, 0, 1};
  scene.groupCount = 1;
  // A near green billboard first in pool order, then a far red one that
  // overlaps it: with no depth writes the later one paints over the nearer.
  const Vec3 near = ahead(190);
  ASSERT_NE(world.createParticle(near.x + 8, near.y, near.z, 1, Color3{0, 1, 0}, 50), nullptr);
  const Vec3 far = ahead(200);
  ASSERT_NE(world.createParticle(far.x, far.y, far.z, 1, Color3{1, 0, 0}, 100), nullptr);

  drawScene(scene, world);
  const Frame f = readFrame();
  const double ppu = pixelsPerUnit(200);
  const double nearPpu = pixelsPerUnit(190);
  // Left of the centre the triangle is in front of the red billboard.
  EXPECT_TRUE(isWhite(f.at(int(kWidth / 2 - 5 * ppu), kHeight / 2)));
  EXPECT_TRUE(isRed(f.at(int(kWidth / 2 + 5 * ppu), kHeight / 2 - int(8 * ppu))));
  // Where the two overlap the later, farther one shows; beyond the red one's
  // edge the green one does.
  EXPECT_TRUE(isRed(f.at(int(kWidth / 2 + 6 * nearPpu), kHeight / 2)));
  const Pixel green = f.at(int(kWidth / 2 + 11 * nearPpu), kHeight / 2);
  EXPECT_TRUE(green.g > 200 && green.r < 40);
}

}  // namespace
