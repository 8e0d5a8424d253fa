/*
 * Evaluates a curve through control points by world distance, using two caches built on demand.
 * BuildSegments turns the points into one cubic per span in local space, and EnsureTable samples
 * those cubics through the object's matrix into a table of distance against parameter u. A
 * distance query first brings the table up to date, converts distance to u with ParamAtDistance,
 * then evaluates the cubic and maps the result to world space. The setters that reshape the curve
 * merely mark the segments stale, and rebuilding them marks the table stale in turn. The caches
 * are mutable and filled inside const queries, so even concurrent reads of one spline need outside
 * locking.
 */
#include "engine/spline/spline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace engine {

namespace {

// Knot step between two control points for the chosen curve kind.
float KnotStep(Vector3 a, Vector3 b, SplineKind kind) {
  // Coincident points give 0 for this kind too, so BuildSegments can recognise a repeated point
  // the same way for both kinds.
  if (kind == SplineKind::kUniform) return (a - b).sqrMagnitude() > 0 ? 1.0f : 0.0f;
  return std::sqrt((a - b).magnitude());
}

// A bitwise comparison errs towards rebuilding: 0.0 against -0.0 counts as a change, and a NaN
// entry equals itself, so it does not force a rebuild on every query.
bool SameMatrix(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

}  // namespace

Spline::Spline(SplineDef def) : def_(std::move(def)) {
  // The table step is 1 / samplesPerSegment, so zero must not get through.
  def_.samplesPerSegment = std::max(1, def_.samplesPerSegment);
  if (!def_.ups.empty() && def_.ups.size() != def_.points.size()) {
    log::Warning("Spline: " + std::to_string(def_.ups.size()) + " ups for " + std::to_string(def_.points.size()) +
                 " points; using the global up");
    // LocalUp indexes ups with the same parameter as the points, so the two lists must have equal
    // length or ups must be empty.
    def_.ups.clear();
  }
}

void Spline::SetPoints(std::vector<Vector3> points, std::vector<Vector3> ups) {
  if (!ups.empty() && ups.size() != points.size()) {
    log::Warning("Spline: " + std::to_string(ups.size()) + " ups for " + std::to_string(points.size()) +
                 " points; using the global up");
    ups.clear();
  }
  def_.points = std::move(points);
  def_.ups = std::move(ups);
  Invalidate();
}

// Needs no Invalidate(): the up vector is read at query time and is stored in neither the segments
// nor the table.
void Spline::SetGlobalUp(Vector3 up) { def_.globalUp = up; }

void Spline::SetKind(SplineKind kind) {
  def_.kind = kind;
  Invalidate();
}

// Each span P1 -> P2 is the non-uniform Catmull-Rom curve written as a cubic Hermite segment, so
// evaluation and its derivative are plain polynomials.
void Spline::BuildSegments() const {
  segments_.clear();
  const std::vector<Vector3>& p = def_.points;
  const std::size_t n = p.size();
  if (n < 2) return;
  segments_.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Vector3 p1 = p[i], p2 = p[i + 1];
    // Mirroring invents a neighbour beyond each end: for points at 0 and 10 it lies at -10, so the
    // end span gets the same knot step on both sides.
    Vector3 p0 = i > 0 ? p[i - 1] : p1 * 2.0f - p2;
    Vector3 p3 = i + 2 < n ? p[i + 2] : p2 * 2.0f - p1;
    float d1 = KnotStep(p1, p2, def_.kind);
    Vector3 m1{}, m2{};
    // Coincident points keep zero tangents and give a constant cubic. The segment is still stored,
    // because the whole part of u is used as the segment index.
    if (d1 > kEpsilon) {
      float d0 = KnotStep(p0, p1, def_.kind);
      float d2 = KnotStep(p2, p3, def_.kind);
      if (d0 <= kEpsilon) d0 = d1;  // a repeated point: borrow the span's own step
      if (d2 <= kEpsilon) d2 = d1;
      // The final factor d1 rescales the tangent from knot units to s in [0, 1]. With all steps
      // equal to 1 the expression reduces to (p2 - p0) / 2, the classic Catmull-Rom tangent.
      m1 = ((p1 - p0) / d0 - (p2 - p0) / (d0 + d1) + (p2 - p1) / d1) * d1;
      m2 = ((p2 - p1) / d1 - (p3 - p1) / (d1 + d2) + (p3 - p2) / d2) * d1;
    }
    Segment s;
    s.a = p1;
    s.b = m1;
    // With these coefficients a + b + c + d equals p2 and the slope at s = 1 equals m2, so
    // neighbouring spans meet at the control point.
    s.c = p1 * -3.0f - m1 * 2.0f + p2 * 3.0f - m2;
    s.d = p1 * 2.0f + m1 - p2 * 2.0f + m2;
    segments_.push_back(s);
  }
}

void Spline::EnsureSegments() const {
  if (!segmentsDirty_) return;
  BuildSegments();
  segmentsDirty_ = false;
  tableDirty_ = true;
}

// The table is in world metres, so it follows the transform as well as the points.
void Spline::EnsureTable() const {
  // Must come before the dirty test below, since rebuilding the segments is what sets tableDirty_
  // after a change of points.
  EnsureSegments();
  Matrix4x4 m = transform().localToWorldMatrix();
  if (!tableDirty_ && SameMatrix(m, tableMatrix_)) return;
  tableDirty_ = false;
  tableMatrix_ = m;
  samples_.clear();
  if (def_.points.empty()) return;
  const int per = def_.samplesPerSegment;
  samples_.reserve(segments_.size() * static_cast<std::size_t>(per) + 1);
  // Zero marks a stationary sample; ParamAtDistance checks for it and then does without slopes.
  auto inverse = [](float speed) { return speed > kEpsilon ? 1.0f / speed : 0.0f; };
  float v0 = segments_.empty() ? 0.0f : m.MultiplyVector(SegmentDerivative(0, 0.0f)).magnitude();
  samples_.push_back({0.0f, 0.0f, m.MultiplyPoint(def_.points.front()), inverse(v0), inverse(v0)});
  const float du = 1.0f / static_cast<float>(per);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    for (int j = 1; j <= per; ++j) {
      float u1 = static_cast<float>(i) + static_cast<float>(j) * du;
      // Speeds taken inside segment i, so the step never straddles two polynomials.
      float v0s = m.MultiplyVector(SegmentDerivative(i, static_cast<float>(j - 1) * du)).magnitude();
      float vm = m.MultiplyVector(SegmentDerivative(i, (static_cast<float>(j) - 0.5f) * du)).magnitude();
      float v1 = m.MultiplyVector(SegmentDerivative(i, static_cast<float>(j) * du)).magnitude();
      // Simpson's rule over one step: a steady speed of 10 with du = 1/32 adds (10 + 40 + 10) / 32
      // / 6 = 0.3125 m.
      float d = samples_.back().distance + (v0s + 4.0f * vm + v1) * du / 6.0f;
      float next = v1;
      // At a join the speed in u can jump, because each span scales its tangents by its own knot
      // step, so the outgoing slope is taken from the next segment.
      if (j == per && i + 1 < segments_.size()) next = m.MultiplyVector(SegmentDerivative(i + 1, 0.0f)).magnitude();
      samples_.push_back({u1, d, m.MultiplyPoint(EvaluateLocal(u1)), inverse(v1), inverse(next)});
    }
  }
}

Vector3 Spline::EvaluateLocal(float u) const {
  EnsureSegments();
  if (segments_.empty()) return def_.points.empty() ? Vector3{} : def_.points.front();
  float maxU = static_cast<float>(segments_.size());
  u = mathf::Clamp(u, 0.0f, maxU);
  // The end of the curve belongs to the last segment: with 3 segments, u = 3 gives i = 2 and s =
  // 1.
  std::size_t i = std::min(static_cast<std::size_t>(u), segments_.size() - 1);
  float s = u - static_cast<float>(i);
  const Segment& g = segments_[i];
  return g.a + (g.b + (g.c + g.d * s) * s) * s;
}

// Expects current segments and a valid index. Taking the segment explicitly lets a caller choose
// the side of a join: (i, 1) arrives at it and (i + 1, 0) leaves it.
Vector3 Spline::SegmentDerivative(std::size_t i, float s) const {
  const Segment& g = segments_[i];
  return g.b + (g.c * 2.0f + g.d * (3.0f * s)) * s;
}

Vector3 Spline::LocalDerivative(float u) const {
  EnsureSegments();
  if (segments_.empty()) return {};
  u = mathf::Clamp(u, 0.0f, static_cast<float>(segments_.size()));
  std::size_t i = std::min(static_cast<std::size_t>(u), segments_.size() - 1);
  return SegmentDerivative(i, u - static_cast<float>(i));
}

Vector3 Spline::LocalUp(float u) const {
  if (def_.ups.empty()) return {};
  const std::size_t n = def_.ups.size();
  // A single up is returned directly, since n - 2 below would wrap around as an unsigned value.
  if (n == 1) return def_.ups.front();
  u = mathf::Clamp(u, 0.0f, static_cast<float>(n - 1));
  std::size_t i = std::min(static_cast<std::size_t>(u), n - 2);
  // The blend is not normalized, and opposite ups cancel to zero halfway; RotationAtParam handles
  // that case.
  return Vector3::Lerp(def_.ups[i], def_.ups[i + 1], u - static_cast<float>(i));
}

float Spline::length() const {
  EnsureTable();
  return samples_.empty() ? 0.0f : samples_.back().distance;
}

// Reads samples_ as it stands, so callers must run EnsureTable() first.
float Spline::ParamAtDistance(float distance) const {
  if (samples_.size() < 2) return 0.0f;
  distance = mathf::Clamp(distance, 0.0f, samples_.back().distance);
  // Finds the first sample at or beyond the distance; it and the one before it enclose the wanted
  // point.
  auto it = std::lower_bound(samples_.begin(), samples_.end(), distance,
                             [](const Sample& s, float d) { return s.distance < d; });
  if (it == samples_.begin()) return 0.0f;
  if (it == samples_.end()) return samples_.back().u;
  const Sample& hi = *it;
  const Sample& lo = *(it - 1);
  float span = hi.distance - lo.distance;
  if (!(span > 0)) return lo.u;
  float t = (distance - lo.distance) / span;
  float linear = mathf::LerpUnclamped(lo.u, hi.u, t);
  // The slopes used are those facing this interval: leaving lo and arriving at hi.
  if (lo.duddOut == 0.0f || hi.duddIn == 0.0f) return linear;  // a stationary end: no slope to trust
  // Cubic Hermite in distance with the known slopes du/dd at both samples.
  float t2 = t * t, t3 = t2 * t;
  // Slopes are per metre, so span converts them to per unit of t. At t = 0 just lo.u has weight,
  // and at t = 1 just hi.u.
  float u = (2 * t3 - 3 * t2 + 1) * lo.u + (t3 - 2 * t2 + t) * span * lo.duddOut + (-2 * t3 + 3 * t2) * hi.u +
            (t3 - t2) * span * hi.duddIn;
  // A cubic can overshoot between its ends; clamping keeps u inside the sampled step.
  return mathf::Clamp(u, lo.u, hi.u);
}

Vector3 Spline::GetPointAtDistance(float distance) const {
  EnsureTable();
  if (def_.points.empty()) return transform().position();
  // Uses the matrix the table was measured with, so point and distance agree.
  return tableMatrix_.MultiplyPoint(EvaluateLocal(ParamAtDistance(distance)));
}

Vector3 Spline::WorldTangentAtParam(float u, float distance) const {
  Vector3 t = tableMatrix_.MultiplyVector(LocalDerivative(u)).normalized();
  if (t.sqrMagnitude() > 0) return t;
  // A stationary spot (repeated control points): take the direction of the road around it.
  float len = length();
  // The probe reaches 0.1% of the length to either side but at least 1 mm: on a 500 m road it
  // spans 0.5 m each way, cut off at the ends.
  float step = std::max(1e-3f, len * 1e-3f);
  float lo = std::max(0.0f, distance - step), hi = std::min(len, distance + step);
  t = (tableMatrix_.MultiplyPoint(EvaluateLocal(ParamAtDistance(hi))) -
       tableMatrix_.MultiplyPoint(EvaluateLocal(ParamAtDistance(lo))))
          .normalized();
  if (t.sqrMagnitude() > 0) return t;
  return transform().forward();
}

Vector3 Spline::GetTangentAtDistance(float distance) const {
  EnsureTable();
  return WorldTangentAtParam(ParamAtDistance(distance), distance);
}

void Spline::GetPoseAtDistance(float distance, Vector3& point, Quaternion& rotation) const {
  EnsureTable();
  if (def_.points.empty()) {
    point = transform().position();
    rotation = Quaternion::LookRotation(transform().forward(), def_.globalUp);
    return;
  }
  // The parameter is looked up once and shared, so point and rotation describe the same spot.
  float u = ParamAtDistance(distance);
  point = tableMatrix_.MultiplyPoint(EvaluateLocal(u));
  rotation = RotationAtParam(u, distance);
}

Quaternion Spline::GetRotationAtDistance(float distance) const {
  EnsureTable();
  return RotationAtParam(ParamAtDistance(distance), distance);
}

Quaternion Spline::RotationAtParam(float u, float distance) const {
  Vector3 tangent = WorldTangentAtParam(u, distance);
  // Per-point ups are local and get the object's rotation but not its scale, which could skew
  // them; globalUp is already in world space.
  Vector3 up = def_.ups.empty() ? def_.globalUp : transform().rotation() * LocalUp(u);
  if (up.sqrMagnitude() == 0) up = Vector3::up();
  return Quaternion::LookRotation(tangent, up);
}

Vector3 Spline::GetUpAtDistance(float distance) const { return GetRotationAtDistance(distance) * Vector3::up(); }

float Spline::GetNearestDistance(Vector3 worldPoint) const {
  EnsureTable();
  if (samples_.size() < 2) return 0.0f;
  float bestSq = (samples_.front().world - worldPoint).sqrMagnitude();
  float best = 0.0f;
  for (std::size_t i = 0; i + 1 < samples_.size(); ++i) {
    const Sample& a = samples_[i];
    const Sample& b = samples_[i + 1];
    Vector3 ab = b.world - a.world;
    float abSq = ab.sqrMagnitude();
    // The point is projected onto the straight line between two samples and held to its ends. The
    // answer is thus as fine as samplesPerSegment allows, and samples at the same place give t = 0
    // instead of dividing by zero.
    float t = abSq > 0 ? mathf::Clamp01(Vector3::Dot(worldPoint - a.world, ab) / abSq) : 0.0f;
    float dSq = (a.world + ab * t - worldPoint).sqrMagnitude();
    // The strict comparison keeps the smaller distance when two places are equally near, as on a
    // crossing road.
    if (dSq < bestSq) {
      bestSq = dSq;
      // Between samples at 2 m and 3 m, t = 0.25 gives 2.25 m.
      best = mathf::LerpUnclamped(a.distance, b.distance, t);
    }
  }
  return best;
}

float Spline::GetNearestRelativePosition(Vector3 worldPoint) const {
  float len = length();
  // A curve without length answers 0 rather than dividing by it.
  return len > 0 ? GetNearestDistance(worldPoint) / len : 0.0f;
}

}  // namespace engine
