#include "render/draw_scene.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "bodies/player_body.h"
#include "render/camera.h"

namespace {

// Degrees per radian, in single precision as the rotations take it.
constexpr float kDegreesPerRadian = static_cast<float>(180.0 / 3.14159265358979323846);

// Entry 0 of the registry is the camera. Anything else there (none, or a
// body that is not a player) gives no camera: the view stays the identity
// and billboards are left unrotated.
PlayerBody* cameraBody(World& world) {
  if (world.bodyCount <= 0) return nullptr;
  return dynamic_cast<PlayerBody*>(world.bodies[0]);
}

// Immediate mode leaves the colour and texture coordinate of the last vertex
// current, and the lines of the next frame are tinted by them; arrays leave
// them undefined. Each pass drawn from arrays sets them as immediate mode
// would have left them.
//
// Vertex arrays of one frame, as large as the pools can make them. Filled
// afresh every frame: nothing drawn is cached.
struct LineVertex {
  float colour[4];
  float position[3];
};
struct SkinVertex {
  float texCoord[2];
  float position[3];
};
struct QuadVertex {
  float texCoord[2];
  float colour[4];
  float position[3];
};
LineVertex lineVertices[2 * kMaxSprings];
SkinVertex skinVertices[3 * kMaxSkinTriangles];
QuadVertex quadVertices[4 * kMaxParticles];

// Only the first two cache lines of a record are read.
template <typename Record>
void prefetchRecord(const Record* r) {
  const char* line = reinterpret_cast<const char*>(r);
  __builtin_prefetch(line);
  __builtin_prefetch(line + 64);
}

// The records are far apart: asking for them a few records ahead hides the
// wait for memory.
template <typename Record>
void prefetchAhead(const Record* pool, int i, int count) {
  constexpr int kAhead = 16;
  if (i + kAhead < count) prefetchRecord(&pool[i + kAhead]);
}

void put(float (&to)[3], const Vec3& v) {
  to[0] = v.x;
  to[1] = v.y;
  to[2] = v.z;
}

// One line list for all springs drawn, in pool order.
void drawSprings(const Scene& scene, const World& world) {
  const int count = std::min(world.springCount, kMaxSprings);
  const int particles = std::min(world.particleCount, kMaxParticles);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const Spring& s = world.springs[i];
    prefetchAhead(world.springs, i, count);
    // The particle records are read a few passes later, one far-apart pair of
    // cache lines each: asking for them while the springs stream in (one
    // every four springs) has them at hand by then.
    if ((i & 3) == 0 && i / 4 < particles) prefetchRecord(&world.particles[i / 4]);
    if (!s.active || !(s.visible || scene.drawHiddenSprings)) continue;
    if (s.first == nullptr || s.second == nullptr) continue;
    for (const Particle* end : {s.first, s.second}) {
      LineVertex& v = lineVertices[n++];
      v.colour[0] = s.color.red;
      v.colour[1] = s.color.green;
      v.colour[2] = s.color.blue;
      v.colour[3] = 1.0f;
      put(v.position, end->position);
    }
  }
  if (n == 0) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, sizeof(LineVertex), lineVertices[0].colour);
  glVertexPointer(3, GL_FLOAT, sizeof(LineVertex), lineVertices[0].position);
  glDrawArrays(GL_LINES, 0, n);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glColor4fv(lineVertices[n - 1].colour);
}

void drawAxes() {
  glBegin(GL_LINES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(100.0f, 0.0f, 0.0f);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 100.0f, 0.0f);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 100.0f);
  glEnd();
}

// One triangle list per texture group.
void drawSkin(const Scene& scene) {
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const int groups = std::min(scene.groupCount, kMaxTextureGroups);
  for (int g = 0; g < groups; ++g) {
    const TextureGroup& group = scene.groups[g];
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(group.texture));
    glEnable(GL_TEXTURE_2D);
    int n = 0;
    // Slots at or past triangleCount were never filled, so the range stops
    // there whatever the group says.
    for (int t = std::max(group.firstTriangle, 0);
         t < group.endTriangle && t < scene.triangleCount && t < kMaxSkinTriangles; ++t) {
      const SkinTriangle& tri = scene.triangles[t];
      if (!tri.visible) continue;
      // Every filled slot has its corners; a slot without them is skipped
      // whole so no half triangle reaches the list.
      if (!tri.corners[0] || !tri.corners[1] || !tri.corners[2]) continue;
      for (int k = 0; k < 3; ++k) {
        SkinVertex& v = skinVertices[n++];
        v.texCoord[0] = tri.texS[k];
        v.texCoord[1] = tri.texT[k];
        put(v.position, tri.corners[k]->position);
      }
    }
    if (n == 0) continue;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(SkinVertex), skinVertices[0].texCoord);
    glVertexPointer(3, GL_FLOAT, sizeof(SkinVertex), skinVertices[0].position);
    glDrawArrays(GL_TRIANGLES, 0, n);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glTexCoord2fv(skinVertices[n - 1].texCoord);
  }
}

void drawFloor(const Scene& scene) {
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  glBindTexture(GL_TEXTURE_2D, scene.floorTexture);
  // Just below the world's floor at y = 0; the texture repeats 10 times
  // along each side.
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex3f(0.0f, -0.1f, 0.0f);
  glTexCoord2f(10.0f, 0.0f);
  glVertex3f(1000.0f, -0.1f, 0.0f);
  glTexCoord2f(10.0f, 10.0f);
  glVertex3f(1000.0f, -0.1f, 1000.0f);
  glTexCoord2f(0.0f, 10.0f);
  glVertex3f(0.0f, -0.1f, 1000.0f);
  glEnd();
}

// The rotation glRotatef makes of an angle in degrees about a coordinate
// axis: its sine and cosine as the GL computes them.
void rotation(float degrees, float& sine, float& cosine) {
  const double radians = double{degrees} * 3.14159265358979323846 / 180.0;
  sine = static_cast<float>(std::sin(radians));
  cosine = static_cast<float>(std::cos(radians));
}

// One quad list for all billboards, in pool order, each expanded here with
// the rotation they all share.
void drawParticles(const Scene& scene, const World& world, const PlayerBody* camera) {
  glDisable(GL_LIGHTING);
  // Billboards are depth-tested against the solid geometry but, being
  // unsorted and blended, must not hide each other through the depth buffer.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, scene.particleTexture);
  glEnable(GL_TEXTURE_2D);

  // Every billboard faces along the camera's view direction, parallel to the
  // view plane: turned by yaw about y after -pitch about x. Without a camera
  // they stay unturned.
  float right[3] = {1.0f, 0.0f, 0.0f};
  float up[3] = {0.0f, 1.0f, 0.0f};
  if (camera) {
    float sy, cy, sx, cx;
    rotation(camera->yaw * kDegreesPerRadian, sy, cy);
    rotation(-camera->pitch * kDegreesPerRadian, sx, cx);
    const float r[3] = {cy, 0.0f, -sy};
    const float u[3] = {sy * sx, cx, cy * sx};
    std::copy(r, r + 3, right);
    std::copy(u, u + 3, up);
  }
  // Corners in the quad's order, as (right, up) signs with their texture
  // coordinates.
  constexpr float kCorners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}};

  const int count = std::min(world.particleCount, kMaxParticles);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const Particle& p = world.particles[i];
    prefetchAhead(world.particles, i, count);
    if (!p.active || !(p.visible || scene.drawHiddenParticles)) continue;
    const float half = static_cast<float>(p.size * 0.5) * 0.2f;
    for (const auto& c : kCorners) {
      QuadVertex& v = quadVertices[n++];
      v.texCoord[0] = c[2];
      v.texCoord[1] = c[3];
      v.colour[0] = p.color.red;
      v.colour[1] = p.color.green;
      v.colour[2] = p.color.blue;
      v.colour[3] = 1.0f;
      const float a = c[0] * half, b = c[1] * half;
      v.position[0] = p.position.x + (right[0] * a + up[0] * b);
      v.position[1] = p.position.y + (right[1] * a + up[1] * b);
      v.position[2] = p.position.z + (right[2] * a + up[2] * b);
    }
  }
  if (n > 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(QuadVertex), quadVertices[0].texCoord);
    glColorPointer(4, GL_FLOAT, sizeof(QuadVertex), quadVertices[0].colour);
    glVertexPointer(3, GL_FLOAT, sizeof(QuadVertex), quadVertices[0].position);
    glDrawArrays(GL_QUADS, 0, n);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor4fv(quadVertices[n - 1].colour);
    glTexCoord2fv(quadVertices[n - 1].texCoord);
  }

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

}  // namespace

// 2D texturing is switched on here but never off: the lines are drawn with
// whatever texture and coordinate were set last, which tints them.
void drawScene(Scene& scene, World& world) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glLoadIdentity();
  PlayerBody* camera = cameraBody(world);
  if (camera) lookAt(*camera);

  if (scene.drawSprings) drawSprings(scene, world);
  if (scene.drawAxes) drawAxes();
  glEnable(GL_TEXTURE_2D);
  if (scene.drawSkin) drawSkin(scene);
  glEnable(GL_TEXTURE_2D);
  if (scene.drawFloor) drawFloor(scene);
  if (scene.drawParticles) drawParticles(scene, world, camera);
}
