// The vertex-array draw against the immediate-mode draw kept in the tests:
// the same primitives in the same order with the same state, so the same
// frames, and the same colour and texture coordinate left current for the
// lines of the next frame.

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bodies/player_body.h"
#include "render/draw_scene.h"
#include "tests/platform/scripted_platform.h"
#include "tests/render/draw_scene_reference.h"
#include "tests/render/gl_fixture.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

// A texture of stripes whose alpha and colour change from texel to texel, so
// a wrong texture coordinate shows.
GLuint stripes(unsigned seed) {
  std::vector<std::uint8_t> texels(16 * 16 * 4);
  std::mt19937 random(seed);
  for (std::uint8_t& t : texels) t = static_cast<std::uint8_t>(random());
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return name;
}

class DrawArrays : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    textures[0] = stripes(1);
    textures[1] = stripes(2);
    textures[2] = stripes(3);
    scene.floorTexture = textures[0];
    scene.particleTexture = textures[1];
    // Looking down at the middle of the scene from about 300 away.
    Particle* feet = world.createParticle(140, 1, 300);
    camera.addParticle(feet);
    camera.yaw = -2.75f;
    camera.pitch = -0.58f;
    world.registerBody(&camera);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> in(0.0f, 120.0f);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 600; ++i) {
      Particle* p = world.createParticle(in(random), in(random)*0.5f, in(random), i % 5 != 0,
                                         Color3{unit(random), unit(random), unit(random)},
                                         2.0f + 40.0f * unit(random));
      if (i % 17 == 0) p->active = 0;
    }
    for (int i = 1; i + 1 < world.particleCount; i += 2) {
      Spring* s = world.createSpring(&world.particles[i], &world.particles[i + 1], 10, 8, 12, 1, 1,
                                     i % 3 != 0, Color3{unit(random), unit(random), unit(random)});
      if (i % 23 == 0) s->active = 0;
    }
    for (int g = 0; g < 3; ++g) {
      scene.beginTextureGroup(static_cast<int>(textures[g]));
      scene.groups[g].firstTriangle = scene.triangleCount;
      for (int k = 0; k < 60; ++k) {
        Particle* c[3];
        for (Particle*& corner : c) corner = &world.particles[1 + random() % 599];
        const float st[3] = {unit(random), unit(random), unit(random)};
        const float tt[3] = {unit(random), unit(random), unit(random)};
        SkinTriangle* t = scene.addTriangle(c, st, tt);
        if (t && k % 7 == 0) t->visible = 0;
      }
      scene.groups[g].endTriangle = scene.triangleCount;
    }
  }

  struct Current {
    float colour[4];
    float texCoord[4];
  };
  static Current current() {
    Current c;
    glGetFloatv(GL_CURRENT_COLOR, c.colour);
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, c.texCoord);
    return c;
  }

  // Two frames each way, from the same state: the second one is drawn with
  // what the first left current.
  template <typename Draw>
  Frame twoFrames(Draw draw, Current& after) {
    glColor4f(0.3f, 0.6f, 0.9f, 1.0f);
    glTexCoord2f(0.25f, 0.75f);
    glBindTexture(GL_TEXTURE_2D, textures[2]);
    glEnable(GL_BLEND);
    draw(scene, world);
    draw(scene, world);
    after = current();
    return readFrame();
  }

  static int lit(const Frame& a) {
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3)
      if (a.rgb[i] != 0 || a.rgb[i + 1] != 0 || a.rgb[i + 2] != 0) ++n;
    return n;
  }
  static int differing(const Frame& a, const Frame& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3)
      if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
    return n;
  }

  GLuint textures[3] = {};
  std::uint8_t keys[256] = {};
  std::uint8_t buttons[2] = {};
  ScriptedCursor cursor;
  PlayerBody camera{InputState{keys, buttons}, cursor};
};

// Lines and skin are the same vertices in the same order: the same pixels.
// Billboards are expanded here rather than by the GL's matrices, which may
// move an edge pixel now and then.
TEST_F(DrawArrays, SameFramesAndStateAsImmediateMode) {
  struct Case {
    const char* name;
    std::uint8_t particles, springs, skin, floor, axes, hiddenSprings, hiddenParticles;
    int allowed;  // differing pixels
  } cases[] = {
      {"all flags", 1, 1, 1, 1, 1, 1, 1, 200},    {"start flags", 1, 1, 1, 1, 1, 0, 0, 200},
      {"lines and skin", 0, 1, 1, 1, 1, 1, 0, 0}, {"skin only", 0, 0, 1, 0, 0, 0, 0, 0},
      {"springs only", 0, 1, 0, 0, 0, 1, 0, 0},   {"particles only", 1, 0, 0, 0, 0, 0, 1, 200},
      {"nothing", 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene.drawParticles = c.particles;
    scene.drawSprings = c.springs;
    scene.drawSkin = c.skin;
    scene.drawFloor = c.floor;
    scene.drawAxes = c.axes;
    scene.drawHiddenSprings = c.hiddenSprings;
    scene.drawHiddenParticles = c.hiddenParticles;
    Current expected, actual;
    const Frame reference = twoFrames(referenceDrawScene, expected);
    const Frame arrays = twoFrames(drawScene, actual);
    EXPECT_LE(differing(reference, arrays), c.allowed);
    // The scene is in view: a fault would show.
    if (c.particles || c.springs || c.skin) {
      EXPECT_GT(lit(arrays), 15000);
    }
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(actual.colour[k], expected.colour[k]) << k;
      EXPECT_EQ(actual.texCoord[k], expected.texCoord[k]) << k;
    }
    EXPECT_EQ(glIsEnabled(GL_BLEND), c.particles ? GL_FALSE : GL_TRUE);
    GLboolean clientArrays[3] = {glIsEnabled(GL_VERTEX_ARRAY), glIsEnabled(GL_COLOR_ARRAY),
                                 glIsEnabled(GL_TEXTURE_COORD_ARRAY)};
    for (GLboolean enabled : clientArrays) EXPECT_FALSE(enabled);
  }
}

}  // namespace
