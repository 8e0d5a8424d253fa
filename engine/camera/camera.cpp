/*
 * Keeps a camera's lens settings within usable ranges and maps points between world, viewport and
 * pixels. Going out, a world point passes through the inverse of the object's pose, the
 * perspective divide and then, for screen points, scaling by the pixel size; the way back undoes
 * these in reverse. The constructor and setters keep the pixel sizes positive, which the divisions
 * here rely on. Enabling registers the camera with the world's CameraBrain, and main() asks that
 * brain for its answer.
 */
#include "engine/camera/camera.h"

#include <cmath>

#include "engine/camera/camera_brain.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

Camera::Camera(const CameraDef& def) : def_(def) {
  SetFieldOfView(def.fieldOfView);
  // Written as a negated test so that NaN fails it too. The pair is replaced as a whole: near 5
  // with far 1 becomes 0.3 and 1000.
  if (!(def.nearClipPlane > 0.0f && def.farClipPlane > def.nearClipPlane)) {
    def_.nearClipPlane = CameraDef{}.nearClipPlane;
    def_.farClipPlane = CameraDef{}.farClipPlane;
  }
  if (def.pixelWidth <= 0 || def.pixelHeight <= 0) {
    def_.pixelWidth = CameraDef{}.pixelWidth;
    def_.pixelHeight = CameraDef{}.pixelHeight;
  }
}

Camera* Camera::main(World& world) {
  CameraBrain* brain = world.FindService<CameraBrain>();
  return brain ? brain->FindMainCamera() : nullptr;
}

Camera* Camera::main() {
  World* w = World::Current();
  return w ? main(*w) : nullptr;
}

void Camera::SetFieldOfView(float degrees) { def_.fieldOfView = mathf::Clamp(degrees, 1.0f, 179.0f); }

void Camera::SetClipPlanes(float nearMetres, float farMetres) {
  if (!(nearMetres > 0.0f && farMetres > nearMetres)) return;
  def_.nearClipPlane = nearMetres;
  def_.farClipPlane = farMetres;
}

void Camera::SetPixelSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  def_.pixelWidth = width;
  def_.pixelHeight = height;
}

float Camera::aspect() const { return static_cast<float>(def_.pixelWidth) / static_cast<float>(def_.pixelHeight); }

Matrix4x4 Camera::projectionMatrix() const {
  return Matrix4x4::Perspective(def_.fieldOfView, aspect(), def_.nearClipPlane, def_.farClipPlane);
}

Matrix4x4 Camera::cameraToWorldMatrix() const {
  const Transform& t = transform();
  // Unit scale keeps camera space in metres even if the object is scaled, so z stays a real
  // distance.
  return Matrix4x4::TRS(t.position(), t.rotation(), Vector3::one());
}

Matrix4x4 Camera::worldToCameraMatrix() const { return cameraToWorldMatrix().InverseAffine(); }

Vector3 Camera::WorldToViewportPoint(Vector3 world) const {
  Vector3 v = worldToCameraMatrix().MultiplyPoint(world);
  float f = 1.0f / std::tan(def_.fieldOfView * kDeg2Rad * 0.5f);
  // A point in the camera's own plane has no projection; nudge it so the result stays finite.
  float z = std::fabs(v.z) < kEpsilon ? (v.z < 0 ? -kEpsilon : kEpsilon) : v.z;
  float ndcX = f / aspect() * v.x / z;
  float ndcY = f * v.y / z;
  // Returns the true v.z, not the nudged one. For a point behind the camera the division by a
  // negative z mirrors x and y, so check the sign of z before using them.
  return {(ndcX + 1.0f) * 0.5f, (ndcY + 1.0f) * 0.5f, v.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
  Vector3 vp = WorldToViewportPoint(world);
  return {vp.x * static_cast<float>(def_.pixelWidth), vp.y * static_cast<float>(def_.pixelHeight), vp.z};
}

Vector3 Camera::ViewportToWorldPoint(Vector3 viewport) const {
  float f = 1.0f / std::tan(def_.fieldOfView * kDeg2Rad * 0.5f);
  float z = viewport.z;
  // Inverts the projection at depth z. With 90 degrees f is 1, so at aspect 2 and z = 5 the right
  // edge (x = 1) lies 1 * 5 * 2 = 10 m to the side.
  Vector3 v{(viewport.x * 2.0f - 1.0f) * z * aspect() / f, (viewport.y * 2.0f - 1.0f) * z / f, z};
  return cameraToWorldMatrix().MultiplyPoint(v);
}

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
  return ViewportToWorldPoint({screen.x / static_cast<float>(def_.pixelWidth),
                               screen.y / static_cast<float>(def_.pixelHeight), screen.z});
}

void Camera::OnEnable() { world().GetService<CameraBrain>().Add(this); }

void Camera::OnDisable() {
  if (CameraBrain* brain = world().FindService<CameraBrain>()) brain->Remove(this);
}

}  // namespace engine
