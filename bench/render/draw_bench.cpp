// The frame as drawScene draws it, beside the same primitives drawn from
// vertex arrays built beforehand, one draw call per pass: the floor a draw
// can reach. Both run in one process, scene by scene, so the ratio holds on
// a busy machine. Needs an X display.

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bodies/body.h"
#include "bodies/player_body.h"
#include "model/model.h"
#include "model/placement.h"
#include "platform/sdl_platform.h"
#include "platform/window.h"
#include "render/camera.h"
#include "render/draw_scene.h"
#include "render/texture_loader.h"
#include "tests/render/draw_scene_reference.h"
#include "world/diagnostics.h"
#include "world/lattice.h"
#include "world/scene.h"
#include "world/world.h"

namespace {

// Window, GL viewport, cursor viewport and readFrame all use this size, so a frame read back
// covers the whole picture.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

SDL_Window* window = nullptr;

// The cursor sits at 320, 240, the middle of the viewport, and warps are dropped, so the camera
// gets the same cursor input however often it asks.
class FixedCursor final : public ViewCursor {
 public:
  Viewport viewport() override { return Viewport{0, 0, kWidth, kHeight}; }
  void cursorPosition(int& x, int& y) override {
    x = kWidth / 2;
    y = kHeight / 2;
  }
  void warpCursor(int, int) override {}
  void showCursor(bool) override {}
};

// Nothing here writes these, so the camera's input stays constant. They live at namespace scope
// because the camera built on them outlives buildScene.
std::uint8_t keys[256] = {};
std::uint8_t buttons[2] = {};
FixedCursor cursor;

// Owns what one benchmark draws. The world is handed a plain pointer to the camera, so the parts
// must stay together; members are destroyed in reverse order, the bodies before the scene and the
// world.
struct Setup {
  std::unique_ptr<World> world = std::make_unique<World>();
  std::unique_ptr<Scene> scene = std::make_unique<Scene>();
  std::unique_ptr<PlayerBody> camera;
  std::unique_ptr<Body> modelBody = std::make_unique<Body>();
  Model model;
};

// Zero until loadTextures runs. buildScene copies the names into the scene it makes, so the
// textures must be loaded before a scene is built.
GLuint floorTexture = 0, particleTexture = 0;
// The shipped textures always read; a refusal would still be shown.
SdlMessageBoxes messages;

// Needs a current GL context. The last argument picks the slot of names: 0 the floor, 1 the
// particle sprite.
void loadTextures() {
  GlTextureUploads uploads{messages};
  std::uint32_t names[2] = {0, 0};
  const std::string data = VARDELIX_SHIPPED_DATA;
  uploads.uploadTexture(TextureKind::Bmp, names, (data + "/texture/brick.bmp").c_str(), 0);
  uploads.uploadTexture(TextureKind::Tga, names, (data + "/texture/atom.tga").c_str(), 1);
  floorTexture = names[0];
  particleTexture = names[1];
}

// Scenes: 0 the full pools (the lattice topped up to 5000 particles, 18800
// of its springs left), as the flags start; 1 the same with the hidden
// springs and particles shown; 2 the start-up scene's placed figure.
std::unique_ptr<Setup> buildScene(int kind) {
  auto s = std::make_unique<Setup>();
  World& w = *s->world;
  Scene& sc = *s->scene;
  sc.floorTexture = floorTexture;
  sc.particleTexture = particleTexture;
  s->camera = std::make_unique<PlayerBody>(InputState{keys, buttons}, cursor);
  // drawScene gets only the scene and the world, so the camera has to reach it through the
  // registered bodies; registered first, it is entry 0.
  w.registerBody(s->camera.get());
  if (kind == 2) {
    s->camera->addParticle(w.createParticle(200.0f, 1.0f, 500.0f));
    GlTextureUploads uploads{messages};
    const std::string gman = std::string(VARDELIX_SHIPPED_DATA) + "/model/gman.ms3d";
    s->model.read(gman.c_str(), uploads);
    LogStream log;
    placeModel(w, sc, log, s->model, 200.0f, 50.0f, 200.0f, s->modelBody.get());
    return s;
  }
  s->camera->addParticle(w.createParticle(500.0f, 1.0f, 760.0f));
  s->camera->yaw = 3.14159265f;
  s->camera->pitch = -0.45f;
  buildLattice(w);
  // The loop ends only because createParticle raises particleCount, which also picks the spot: at
  // count 4920, 4920 % 30 = 0 gives x 430 and 4920 % 7 = 6 gives z 552. 30 and 7 share no factor,
  // so 210 particles in a row get different spots.
  while (w.particleCount < kMaxParticles)
    w.createParticle(430.0f + static_cast<float>(w.particleCount % 30) * 8.0f, 150.0f,
                     600.0f - static_cast<float>(w.particleCount % 7) * 8.0f);
  // Switches off springs 3, 19, 35 and so on up to 1199 * 16 + 3 = 19187. springCount is left as
  // it is, so buildArrays has to skip the gaps spread through the pool.
  for (int i = 0; i < 1200; ++i) w.springs[i * 16 + 3].active = 0;
  if (kind == 1) {
    sc.drawHiddenSprings = 1;
    sc.drawHiddenParticles = 1;
  }
  return s;
}

// The frame's primitives as arrays, built once: what a draw that cached
// everything would hand to GL.
struct Arrays {
  // Three floats a vertex and four a colour, two vertices to a spring.
  std::vector<float> springVertices, springColours;
  struct Group {
    GLuint texture;
    std::vector<float> vertices, texCoords;
  };
  std::vector<Group> groups;
  // Four corners to a particle, each with three floats of position, four of colour and two of
  // texture coordinate.
  std::vector<float> quadVertices, quadColours, quadTexCoords;
};

// Copies positions and colours as they are now. The arrays hold for the whole benchmark because
// nothing here steps the world or turns the camera after buildScene; a turned camera would need
// the particle quads built again.
Arrays buildArrays(const Setup& s) {
  const World& w = *s.world;
  const Scene& sc = *s.scene;
  Arrays a;
  for (int i = 0; i < w.springCount; ++i) {
    const Spring& sp = w.springs[i];
    if (!sp.active || !(sp.visible || sc.drawHiddenSprings)) continue;
    // GL takes the colour per vertex, so both ends carry the spring's colour.
    for (const Particle* end : {sp.first, sp.second}) {
      a.springVertices.insert(a.springVertices.end(),
                              {end->position.x, end->position.y, end->position.z});
      a.springColours.insert(a.springColours.end(),
                             {sp.color.red, sp.color.green, sp.color.blue, 1.0f});
    }
  }
  // endTriangle is one past the last. A group with no visible triangle is still kept, and costs a
  // texture bind and a draw of zero vertices.
  for (int g = 0; g < sc.groupCount; ++g) {
    Arrays::Group group{static_cast<GLuint>(sc.groups[g].texture), {}, {}};
    for (int t = sc.groups[g].firstTriangle; t < sc.groups[g].endTriangle; ++t) {
      const SkinTriangle& tri = sc.triangles[t];
      if (!tri.visible) continue;
      for (int k = 0; k < 3; ++k) {
        const Vec3& p = tri.corners[k]->position;
        group.vertices.insert(group.vertices.end(), {p.x, p.y, p.z});
        group.texCoords.insert(group.texCoords.end(), {tri.texS[k], tri.texT[k]});
      }
    }
    a.groups.push_back(std::move(group));
  }
  // The quads must face the camera, so its yaw and its negated pitch turn them; pitch -0.45
  // becomes 0.45, with cosine 0.90 and sine 0.43.
  const float yaw = s.camera->yaw, pitch = -s.camera->pitch;
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  for (int i = 0; i < w.particleCount; ++i) {
    const Particle& p = w.particles[i];
    if (!p.active || !(p.visible || sc.drawHiddenParticles)) continue;
    // Half the side: size 10 gives 10 * 0.5 * 0.2 = 1, a quad 2 wide. The first product is in
    // double and the second in float; regrouping them could shift a corner by a rounding step and
    // show up in differing_pixels.
    const float h = static_cast<float>(p.size * 0.5) * 0.2f;
    // Each row is x, y, then the texture's s and t, going round the quad in order as GL_QUADS
    // needs.
    const float corners[4][4] = {{-h, -h, 0, 0}, {h, -h, 1, 0}, {h, h, 1, 1}, {-h, h, 0, 1}};
    for (const auto& c : corners) {
      // Rotation about y by yaw after rotation about x by pitch.
      const float x = c[0], y = c[1] * cp, z = c[1] * sp;
      // With yaw 3.14159265, pitch 0.45 and h 1, corner (1, -1) first becomes x 1, y -0.90, z
      // -0.43; the half turn then makes the offset (-1, -0.90, 0.43).
      a.quadVertices.insert(a.quadVertices.end(), {p.position.x + cy * x + sy * z, p.position.y + y,
                                                   p.position.z - sy * x + cy * z});
      a.quadColours.insert(a.quadColours.end(), {p.color.red, p.color.green, p.color.blue, 1.0f});
      a.quadTexCoords.insert(a.quadTexCoords.end(), {c[2], c[3]});
    }
  }
  return a;
}

// Draws springs, axes, skin and floor, then the blended particles last, over what is already
// there. The arrays are client memory that GL reads during glDrawArrays, so they must stay alive
// and unchanged through the call.
void drawFloorFrame(const Setup& s, const Arrays& a) {
  const Scene& sc = *s.scene;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  lookAt(*s.camera);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (sc.drawSprings && !a.springVertices.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, a.springVertices.data());
    glColorPointer(4, GL_FLOAT, 0, a.springColours.data());
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(a.springVertices.size() / 3));
    // Left on, the colour array would also feed the skin pass, which has its own number of
    // vertices.
    glDisableClientState(GL_COLOR_ARRAY);
  }
  if (sc.drawAxes) {
    glBegin(GL_LINES);
    glColor3f(1, 0, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(100, 0, 0);
    glColor3f(0, 1, 0);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 100, 0);
    glColor3f(0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, 100);
    glEnd();
  }
  glEnable(GL_TEXTURE_2D);
  if (sc.drawSkin) {
    // The axes leave the current colour blue, and drawing from a colour array leaves it undefined,
    // so it is set back to white before textured drawing.
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    for (const Arrays::Group& g : a.groups) {
      glBindTexture(GL_TEXTURE_2D, g.texture);
      glEnable(GL_TEXTURE_2D);
      glVertexPointer(3, GL_FLOAT, 0, g.vertices.data());
      glTexCoordPointer(2, GL_FLOAT, 0, g.texCoords.data());
      glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(g.vertices.size() / 3));
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // The quad lies 0.1 below the axes, so the two do not fight over depth. Coordinates run to 10
  // over 1000 units, so with a repeating texture one copy covers 100 units.
  if (sc.drawFloor) {
    glColor4f(1, 1, 1, 1);
    glBindTexture(GL_TEXTURE_2D, sc.floorTexture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, -0.1f, 0);
    glTexCoord2f(10, 0);
    glVertex3f(1000, -0.1f, 0);
    glTexCoord2f(10, 10);
    glVertex3f(1000, -0.1f, 1000);
    glTexCoord2f(0, 10);
    glVertex3f(0, -0.1f, 1000);
    glEnd();
  }
  if (sc.drawParticles) {
    glDisable(GL_LIGHTING);
    // The quads write no depth, so a sprite drawn early cannot hide one drawn later behind it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, sc.particleTexture);
    glEnable(GL_TEXTURE_2D);
    if (!a.quadVertices.empty()) {
      glEnableClientState(GL_COLOR_ARRAY);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glVertexPointer(3, GL_FLOAT, 0, a.quadVertices.data());
      glColorPointer(4, GL_FLOAT, 0, a.quadColours.data());
      glTexCoordPointer(2, GL_FLOAT, 0, a.quadTexCoords.data());
      glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(a.quadVertices.size() / 3));
      glDisableClientState(GL_COLOR_ARRAY);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisable(GL_BLEND);
    // glClear obeys the depth mask: left off, the next frame's clear would not reset the depth
    // buffer.
    glDepthMask(GL_TRUE);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Building the scene stays outside the timed loop. glFinish waits until GL has done the work, so
// the time covers the drawing and not just the queueing of commands.
void BM_DrawScene(benchmark::State& state) {
  auto s = buildScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    drawScene(*s->scene, *s->world);
    glFinish();
  }
}

// Must come after a draw and before any swap, which leaves the back buffer undefined. Alignment 1
// packs the rows without padding, giving 640 * 480 * 3 = 921600 bytes.
std::vector<std::uint8_t> readFrame() {
  std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  return rgb;
}

void BM_DrawArraysFloor(benchmark::State& state) {
  auto s = buildScene(static_cast<int>(state.range(0)));
  const Arrays a = buildArrays(*s);
  for (auto _ : state) {
    drawFloorFrame(*s, a);
    glFinish();
  }
  // The floor draws what drawScene draws: the pixels the two frames differ in.
  drawScene(*s->scene, *s->world);
  const std::vector<std::uint8_t> drawn = readFrame();
  // Has to be drawn afresh, since drawScene has just overwritten the frame left by the timed loop.
  drawFloorFrame(*s, a);
  const std::vector<std::uint8_t> floor = readFrame();
  // A pixel counts once, however many of its three channels differ.
  int differing = 0;
  for (std::size_t i = 0; i < drawn.size(); i += 3)
    differing +=
        drawn[i] != floor[i] || drawn[i + 1] != floor[i + 1] || drawn[i + 2] != floor[i + 2];
  state.counters["differing_pixels"] = differing;
}

// The first, immediate-mode draw kept in the tests.
void BM_DrawSceneReference(benchmark::State& state) {
  auto s = buildScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    referenceDrawScene(*s->scene, *s->world);
    glFinish();
  }
}

// A whole frame as the loop runs it: the draw and the buffer swap.
void BM_Frame(benchmark::State& state) {
  auto s = buildScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    drawScene(*s->scene, *s->world);
    // The swap may wait for the display, so this time can include more than drawing.
    SDL_GL_SwapWindow(window);
    glFinish();
  }
}

// Side by side, scene by scene.
BENCHMARK(BM_DrawScene)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// Benchmarks run in the order they are registered, so each scene's floor is timed right after its
// drawScene.
BENCHMARK(BM_DrawArraysFloor)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawScene)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawArraysFloor)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawScene)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawArraysFloor)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DrawSceneReference)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// The GL attributes must be set before the window is created, and the context must be current
// before the gl calls. Returns false at the first step that fails.
bool openContext() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
  window = SDL_CreateWindow("draw bench", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth,
                            kHeight, SDL_WINDOW_OPENGL);
  if (!window || !SDL_GL_CreateContext(window)) return false;
  glViewport(0, 0, kWidth, kHeight);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(45.0, static_cast<GLdouble>(kWidth) / kHeight, 10.0, 10000.0);
  // drawFloorFrame's glLoadIdentity resets whichever matrix is selected; with the projection still
  // selected it would wipe out the perspective set above.
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  return initRenderState();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!openContext()) {
    std::fprintf(stderr, "draw_bench: no GL context (needs a display): %s\n", SDL_GetError());
    return 1;
  }
  loadTextures();
  // Needs the open context, as glGetString returns null without one, and comes before the run so
  // that the report's header can show it.
  benchmark::AddCustomContext("renderer", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
