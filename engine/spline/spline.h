#pragma once
// A smooth path through control points, measured by arc length.
//
// The curve is a Catmull-Rom spline through every control point (centripetal by default, which
// never loops or cusps on uneven spacing); the end tangents come from mirroring the second and
// the next-to-last point through the ends. Control points are local to the spline's object, and
// every query answers in world space through its transform. Distances are world metres along
// the curve, read from a table of samples that is rebuilt when the points or the transform change,
// so a follower moving d metres per second really covers d metres of road. The table integrates
// the curve's speed (Simpson's rule per sample step) and inverts distance to parameter with a
// Hermite step that uses that speed, so equal distances stay equal even where the control points
// are spaced very unevenly.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace engine {

// How the curve spaces its knots between control points.
enum class SplineKind : std::uint8_t {
  kCentripetal,  // knot step = sqrt(chord length): tight, no self-loops on uneven spacing
  kUniform,      // knot step = 1: the classic curve, may overshoot where points bunch up
};

// Designer-set shape of a spline; the defaults make an empty path with world up.
struct SplineDef {
  std::vector<Vector3> points;         // control points, local to the object, metres
  std::vector<Vector3> ups;            // optional up per point, local; empty: use globalUp
  Vector3 globalUp = Vector3::up();    // world-space up used when `ups` is empty
  SplineKind kind = SplineKind::kCentripetal;
  int samplesPerSegment = 32;          // arc-length table resolution per pair of points (>= 1)
};

class Spline : public Component {
 public:
  explicit Spline(SplineDef def = {});

  // Replaces the control points (local metres) and optional per-point ups (local; empty or one
  // per point, anything else falls back to the global up with a warning).
  void SetPoints(std::vector<Vector3> points, std::vector<Vector3> ups = {});
  // Control points, local to the object.
  const std::vector<Vector3>& points() const { return def_.points; }
  std::size_t pointCount() const { return def_.points.size(); }
  // Sets the world-space up used when there are no per-point ups.
  void SetGlobalUp(Vector3 up);
  // Changes the knot spacing of the curve.
  void SetKind(SplineKind kind);
  const SplineDef& def() const { return def_; }

  // Length of the curve in world metres.
  float length() const;
  // World point at `distance` metres from the start (clamped to [0, length]).
  Vector3 GetPointAtDistance(float distance) const;
  // Unit world tangent (direction of travel) at `distance` metres.
  Vector3 GetTangentAtDistance(float distance) const;
  // Unit world up at `distance` metres, made perpendicular to the tangent.
  Vector3 GetUpAtDistance(float distance) const;
  // World rotation at `distance` metres: forward along the tangent, up from the path.
  Quaternion GetRotationAtDistance(float distance) const;

  // World point and rotation at `distance` metres in one lookup (what a follower needs per frame).
  void GetPoseAtDistance(float distance, Vector3& point, Quaternion& rotation) const;

  // The same queries by relative position: 0 at the start, 1 at the end (clamped).
  Vector3 GetPoint(float relative) const { return GetPointAtDistance(relative * length()); }
  Vector3 GetTangent(float relative) const { return GetTangentAtDistance(relative * length()); }
  Vector3 GetUp(float relative) const { return GetUpAtDistance(relative * length()); }
  Quaternion GetRotation(float relative) const { return GetRotationAtDistance(relative * length()); }

  // Relative position (0..1) of the curve point nearest to a world point.
  float GetNearestRelativePosition(Vector3 worldPoint) const;
  // Distance in metres from the start of the curve point nearest to a world point.
  float GetNearestDistance(Vector3 worldPoint) const;

  // Curve point in local space at curve parameter u (segment index + fraction, 0..points-1).
  Vector3 EvaluateLocal(float u) const;

 private:
  struct Segment {
    Vector3 a, b, c, d;  // p(s) = a + b s + c s^2 + d s^3, s in [0, 1], local metres
  };
  struct Sample {
    float u;         // curve parameter
    float distance;  // world metres from the start
    Vector3 world;   // world point
    float duddIn;    // d(u)/d(distance) arriving here: 1 / world speed of the parameter
    float duddOut;   // the same leaving here (differs where two segments meet)
  };

  void Invalidate() { segmentsDirty_ = true; }
  void EnsureSegments() const;
  void EnsureTable() const;
  void BuildSegments() const;
  float ParamAtDistance(float distance) const;
  Vector3 LocalDerivative(float u) const;
  Vector3 SegmentDerivative(std::size_t segment, float s) const;
  Vector3 LocalUp(float u) const;
  Vector3 WorldTangentAtParam(float u, float distance) const;
  Quaternion RotationAtParam(float u, float distance) const;

  SplineDef def_;
  mutable bool segmentsDirty_ = true;
  mutable bool tableDirty_ = true;
  mutable std::vector<Segment> segments_;
  mutable std::vector<Sample> samples_;
  mutable Matrix4x4 tableMatrix_;
};

}  // namespace engine
