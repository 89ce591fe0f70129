#include "tests/render/draw_scene_reference.h"

#include <GL/gl.h>

#include <algorithm>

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

void drawSprings(const Scene& scene, const World& world) {
  glBegin(GL_LINES);
  const int count = std::min(world.springCount, kMaxSprings);
  for (int i = 0; i < count; ++i) {
    const Spring& s = world.springs[i];
    if (!s.active || !(s.visible || scene.drawHiddenSprings)) continue;
    if (s.first == nullptr || s.second == nullptr) continue;
    glColor4f(s.color.red, s.color.green, s.color.blue, 1.0f);
    glVertex3f(s.first->position.x, s.first->position.y, s.first->position.z);
    glVertex3f(s.second->position.x, s.second->position.y, s.second->position.z);
  }
  glEnd();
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

void drawSkin(const Scene& scene) {
  glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  const int groups = std::min(scene.groupCount, kMaxTextureGroups);
  for (int g = 0; g < groups; ++g) {
    const TextureGroup& group = scene.groups[g];
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(group.texture));
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLES);
    // endTriangle is read on every pass. Slots at or past triangleCount were
    // never filled, so the range stops there whatever the group says.
    for (int t = std::max(group.firstTriangle, 0);
         t < group.endTriangle && t < scene.triangleCount && t < kMaxSkinTriangles; ++t) {
      const SkinTriangle& tri = scene.triangles[t];
      if (!tri.visible) continue;
      // Every filled slot has its corners; a slot without them is skipped
      // whole so no half triangle reaches the list.
      if (!tri.corners[0] || !tri.corners[1] || !tri.corners[2]) continue;
      for (int k = 0; k < 3; ++k) {
        const Particle* corner = tri.corners[k];
        glTexCoord2f(tri.texS[k], tri.texT[k]);
        glVertex3f(corner->position.x, corner->position.y, corner->position.z);
      }
    }
    glEnd();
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

void drawParticles(const Scene& scene, const World& world, const PlayerBody* camera) {
  glDisable(GL_LIGHTING);
  // Billboards are depth-tested against the solid geometry but, being
  // unsorted and blended, must not hide each other through the depth buffer.
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glBindTexture(GL_TEXTURE_2D, scene.particleTexture);
  glEnable(GL_TEXTURE_2D);

  // Every billboard faces along the camera's view direction, parallel to the
  // view plane.
  const float yawDegrees = camera ? camera->yaw * kDegreesPerRadian : 0.0f;
  const float pitchDegrees = camera ? -camera->pitch * kDegreesPerRadian : 0.0f;

  const int count = std::min(world.particleCount, kMaxParticles);
  for (int i = 0; i < count; ++i) {
    const Particle& p = world.particles[i];
    if (!p.active || !(p.visible || scene.drawHiddenParticles)) continue;
    glPushMatrix();
    glTranslatef(p.position.x, p.position.y, p.position.z);
    if (camera) {
      glRotatef(yawDegrees, 0.0f, 1.0f, 0.0f);
      glRotatef(pitchDegrees, 1.0f, 0.0f, 0.0f);
    }
    glColor4f(p.color.red, p.color.green, p.color.blue, 1.0f);
    const float half = static_cast<float>(p.size * 0.5) * 0.2f;
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(-half, -half, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(half, -half, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(half, half, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(-half, half, 0.0f);
    glEnd();
    glPopMatrix();
  }

  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

}  // namespace

void referenceDrawScene(Scene& scene, World& world) {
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
