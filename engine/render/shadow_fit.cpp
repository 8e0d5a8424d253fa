#include "engine/render/shadow_fit.h"

#include <algorithm>
#include <cmath>

namespace engine {

bool ShadowFit::Holds(Vector3 center, float sphereRadius) const {
  Vector3 p = view.MultiplyPoint(center);
  float reach = radius + sphereRadius;
  return std::fabs(p.x) <= reach && std::fabs(p.y) <= reach && p.z <= reach && p.z >= -(radius + behind) - sphereRadius;
}

ShadowFit FitShadow(const ShadowView& camera, float distance, Vector3 lightDirection, int mapSize) {
  ShadowFit fit;
  const float nearD = std::max(0.01f, camera.nearClip), farD = std::max(nearD + 0.01f, distance);
  // The slice's centre lies on the view axis halfway in; the sphere reaches its far corners.
  const float t = std::tan(camera.fieldOfView * kDeg2Rad * 0.5f);
  const float mid = (nearD + farD) * 0.5f;
  const Vector3 center = camera.eye + camera.forward * mid;
  auto cornerDistance = [&](float d) {
    float h = d * t, w = h * camera.aspect;
    float along = d - mid;
    return std::sqrt(along * along + h * h + w * w);
  };
  float r = std::max(cornerDistance(nearD), cornerDistance(farD));
  r = std::ceil(r) + 1.0f;  // whole metres, the same frame after frame; a metre for the snap

  Vector3 z = lightDirection.normalized();
  if (z.sqrMagnitude() < 0.5f) z = {0, -1, 0};
  Vector3 helper = std::fabs(z.y) > 0.99f ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  Vector3 x = Vector3::Cross(helper, z).normalized();
  Vector3 y = Vector3::Cross(z, x);

  // The centre in light space, snapped to the texel grid.
  const float texel = 2.0f * r / static_cast<float>(std::max(1, mapSize));
  float cx = std::floor(Vector3::Dot(center, x) / texel) * texel;
  float cy = std::floor(Vector3::Dot(center, y) / texel) * texel;
  float cz = Vector3::Dot(center, z);

  Matrix4x4 v;
  v.at(0, 0) = x.x, v.at(0, 1) = x.y, v.at(0, 2) = x.z, v.at(0, 3) = -cx;
  v.at(1, 0) = y.x, v.at(1, 1) = y.y, v.at(1, 2) = y.z, v.at(1, 3) = -cy;
  v.at(2, 0) = z.x, v.at(2, 1) = z.y, v.at(2, 2) = z.z, v.at(2, 3) = -cz;
  fit.view = v;
  fit.radius = r;
  fit.behind = kShadowCastersBehind;
  fit.viewProj = Matrix4x4::Ortho(-r, r, -r, r, -(r + fit.behind), r) * v;
  return fit;
}

}  // namespace engine
