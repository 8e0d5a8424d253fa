#pragma once
// A ribbon behind a moving object (brake marks): while emitting, the object's path is recorded as
// points; each point lives `time` seconds of scaled time. The renderer draws the points and the
// object's current position as a strip facing the camera, from startWidth/startColor at the
// object to endWidth/endColor at the oldest point.

#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

struct TrailRendererDef {
  float time = 5.0f;               // seconds a point lives
  float startWidth = 1.0f;         // metres, at the object
  float endWidth = 1.0f;           // metres, at the oldest point
  Color startColor = Color::white();
  Color endColor = Color::white();
  float minVertexDistance = 0.1f;  // metres the object moves before a new point is added
  bool emitting = true;
};

struct TrailPoint {
  Vector3 position;  // world metres
  double birth = 0;  // scaled seconds when it was added
};

class TrailRenderer : public Component {
 public:
  explicit TrailRenderer(const TrailRendererDef& def = {}) : emitting(def.emitting), def_(def) {}

  TrailRendererDef& def() { return def_; }
  const TrailRendererDef& def() const { return def_; }
  // Whether new points are added as the object moves; old ones fade out either way.
  bool emitting;

  // Removes every recorded point.
  void Clear() { points_.clear(); }
  // Recorded points, oldest first.
  const std::vector<TrailPoint>& points() const { return points_; }
  std::size_t positionCount() const { return points_.size(); }

 protected:
  void OnEnable() override;
  void LateUpdate() override;

 private:
  TrailRendererDef def_;
  std::vector<TrailPoint> points_;
};

}  // namespace engine
