/*
 * Hands the body's optional camera view to GLU as eye, target and up vectors.
 */
#include "render/camera.h"

#include <GL/glu.h>

void lookAt(const PlayerBody& camera) {
  const std::optional<CameraView> view = camera.cameraView();
  if (!view) return;
  const Vec3& e = view->eye;
  const Vec3& t = view->target;
  const Vec3& u = view->up;
  gluLookAt(e.x, e.y, e.z, t.x, t.y, t.z, u.x, u.y, u.z);
}
