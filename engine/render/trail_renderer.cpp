/*
 * Records an object's path in late update: points past their lifetime go first, then the current
 * position is added if it is far enough from the newest point.
 */
#include "engine/render/trail_renderer.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace engine {

void TrailRenderer::OnEnable() {
  // A trail shown again does not draw a streak across the gap.
  Clear();
}

void TrailRenderer::LateUpdate() {
  double now = world().time().time;
  // Points are stored oldest first, so the first live one ends the expired range.
  auto expired = std::find_if(points_.begin(), points_.end(),
                              [&](const TrailPoint& p) { return now - p.birth < def_.time; });
  points_.erase(points_.begin(), expired);
  if (!emitting) return;
  Vector3 here = transform().position();
  float minDistance = std::max(0.0f, def_.minVertexDistance);
  if (points_.empty() || Vector3::Distance(points_.back().position, here) >= minDistance)
    points_.push_back({here, now});
}

}  // namespace engine
