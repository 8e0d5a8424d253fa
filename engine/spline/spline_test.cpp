/*
 * Checks the spline's curve, arc length, orientation and nearest-point search against values
 * worked out by hand or measured independently. Simple straight lines give exact expectations,
 * while one uneven bend exercises both curve kinds. Queries appear in three measures: a local
 * parameter counting control points, a relative place from 0 to 1, and a distance in metres. The
 * last test covers shapes with too few or repeated points.
 */
#include "engine/spline/spline.h"

#include <gtest/gtest.h>

#include "engine/core/test_support.h"

#include <cmath>
#include <vector>

#include "engine/core/world.h"

namespace engine {
namespace {

// An S-bend with uneven spacing and a climb, the kind of road the levels use.
const std::vector<Vector3> kBend = {{0, 0, 0}, {0, 0, 20}, {10, 2, 30}, {25, 4, 32}, {30, 3, 60}};

class SplineTest : public ::testing::Test {
 protected:
  // Empty ups leave the road without per-point banking; the banked test passes one up vector for
  // each point.
  Spline* Make(std::vector<Vector3> points, SplineKind kind = SplineKind::kCentripetal, std::vector<Vector3> ups = {}) {
    SplineDef def;
    def.points = std::move(points);
    def.ups = std::move(ups);
    def.kind = kind;
    return world.CreateObject("road")->AddComponent<Spline>(def);
  }
  // Length of the local curve measured with a very fine polyline.
  static float DenseLength(const Spline& s) {
    // The local parameter runs from 0 to pointCount - 1, one unit per segment, so five points are
    // sampled from 0 to 4. Chords can only cut corners, and this many make the shortfall tiny.
    const int n = 200000;
    float last = static_cast<float>(s.pointCount() - 1);
    float total = 0;
    Vector3 prev = s.EvaluateLocal(0);
    for (int i = 1; i <= n; ++i) {
      Vector3 p = s.EvaluateLocal(last * static_cast<float>(i) / n);
      total += Vector3::Distance(prev, p);
      prev = p;
    }
    return total;
  }

  World world;
};

TEST_F(SplineTest, TwoPointsMakeAStraightEvenlyMeasuredLine) {
  Spline* s = Make({{0, 0, 0}, {0, 0, 10}});
  EXPECT_NEAR(s->length(), 10.0f, 1e-4f);
  ExpectNear(s->GetPoint(0.25f), {0, 0, 2.5f}, 1e-4f);
  ExpectNear(s->GetPointAtDistance(7), {0, 0, 7}, 1e-4f);
  ExpectNear(s->GetTangent(0.5f), {0, 0, 1}, 1e-5f);
  ExpectNear(s->GetPoint(-1), {0, 0, 0}, 1e-5f);  // clamped to the ends
  ExpectNear(s->GetPoint(2), {0, 0, 10}, 1e-5f);
}

TEST_F(SplineTest, CurvePassesThroughEveryControlPoint) {
  for (SplineKind kind : {SplineKind::kCentripetal, SplineKind::kUniform}) {
    Spline* s = Make(kBend, kind);
    // A whole-numbered parameter i must land on control point i for both kinds.
    for (std::size_t i = 0; i < kBend.size(); ++i) ExpectNear(s->EvaluateLocal(static_cast<float>(i)), kBend[i], 1e-4f);
  }
}

TEST_F(SplineTest, ArcLengthTableMatchesTheCurve) {
  for (SplineKind kind : {SplineKind::kCentripetal, SplineKind::kUniform}) {
    Spline* s = Make(kBend, kind);
    float dense = DenseLength(*s);
    // The tolerance is a thousandth of the measured length, roughly 0.08 m on an 80 m road.
    EXPECT_NEAR(s->length(), dense, dense * 1e-3f);
    // Equal steps of distance are equal steps along the road.
    const float step = 0.5f;
    Vector3 prev = s->GetPointAtDistance(0);
    for (float d = step; d < s->length(); d += step) {
      Vector3 p = s->GetPointAtDistance(d);
      // A chord is never longer than its arc, so a bend makes the gap slightly less than 0.5 m; 2
      // mm leaves room for that.
      EXPECT_NEAR(Vector3::Distance(prev, p), step, 2e-3f) << "at " << d;
      prev = p;
    }
  }
}

TEST_F(SplineTest, QueriesFollowTheTransform) {
  Spline* s = Make({{0, 0, 0}, {0, 0, 10}});
  // Asking for the length before the transform changes means that a stale stored length would fail
  // the later check.
  EXPECT_NEAR(s->length(), 10.0f, 1e-4f);
  Transform& t = s->transform();
  t.SetPosition({5, 1, 0});
  t.SetRotation(Quaternion::Euler(0, 90, 0));  // forward turns to +x
  t.SetLocalScale({2, 2, 2});
  EXPECT_NEAR(s->length(), 20.0f, 1e-3f);
  // The local midpoint (0, 0, 5) scales to 10 m, turns to +x and shifts by (5, 1, 0), giving (15,
  // 1, 0).
  ExpectNear(s->GetPoint(0.5f), {15, 1, 0}, 1e-3f);
  ExpectNear(s->GetTangent(0.5f), {1, 0, 0}, 1e-4f);
  // New points must also refresh the length: 3 m locally at scale 2 is 6 m.
  s->SetPoints({{0, 0, 0}, {0, 0, 3}});
  EXPECT_NEAR(s->length(), 6.0f, 1e-3f);
}

TEST_F(SplineTest, RotationFacesAlongTheRoadWithThePathUp) {
  // Descending at 30 degrees: the carrier pitches down, so its rotation's x is sin(15 deg) > 0.
  const float a = 30 * kDeg2Rad;
  Spline* down = Make({{0, 0, 0}, {0, -10 * std::sin(a), 10 * std::cos(a)}});
  Quaternion q = down->GetRotation(0.5f);
  EXPECT_NEAR(q.x, std::sin(a / 2), 1e-4f);
  ExpectNear(q * Vector3::forward(), down->GetTangent(0.5f), 1e-4f);
  // This up is perpendicular to the tangent (0, -sin a, cos a): the products -sin a cos a and cos
  // a sin a cancel.
  ExpectNear(down->GetUp(0.5f), {0, std::cos(a), std::sin(a)}, 1e-4f);

  // Per-point ups bank the road: rolled 90 degrees at the end, halfway at the middle.
  Spline* banked = Make({{0, 0, 0}, {0, 0, 10}, {0, 0, 20}}, SplineKind::kCentripetal,
                        {{0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}});
  ExpectNear(banked->GetUp(0.0f), {0, 1, 0}, 1e-4f);
  // Half of 20 m is the middle control point, whose up was given unnormalised; the result must
  // have unit length.
  ExpectNear(banked->GetUp(0.5f), Vector3{-1, 1, 0}.normalized(), 1e-4f);
  ExpectNear(banked->GetUp(1.0f), {-1, 0, 0}, 1e-4f);
}

TEST_F(SplineTest, NearestRelativePositionFindsTheClosestSpot) {
  Spline* s = Make(kBend);
  struct Case {
    float relative;
    float sideways;
  };
  for (Case c : {Case{0.1f, 1.5f}, Case{0.37f, -2.0f}, Case{0.5f, 0.0f}, Case{0.83f, 1.0f}}) {
    Quaternion r = s->GetRotation(c.relative);
    // The probe is shifted along the road's own right vector, at a right angle to the tangent, so
    // the starting place stays the closest spot.
    Vector3 probe = s->GetPoint(c.relative) + (r * Vector3::right()) * c.sideways;
    EXPECT_NEAR(s->GetNearestRelativePosition(probe), c.relative, 2e-3f) << c.relative;
  }
  // Points beyond either end must give exactly 0 or 1, not a value outside the range.
  EXPECT_FLOAT_EQ(s->GetNearestRelativePosition({0, 0, -50}), 0.0f);
  EXPECT_FLOAT_EQ(s->GetNearestRelativePosition({30, 3, 100}), 1.0f);
}

TEST_F(SplineTest, DegenerateShapesStayFinite) {
  Spline* empty = Make({});
  empty->transform().SetPosition({1, 2, 3});
  EXPECT_EQ(empty->length(), 0.0f);
  // With no points the query falls back to the object's own position.
  ExpectNear(empty->GetPoint(0.5f), {1, 2, 3}, 0);
  EXPECT_EQ(empty->GetNearestRelativePosition({9, 9, 9}), 0.0f);

  Spline* single = Make({{4, 0, 0}});
  EXPECT_EQ(single->length(), 0.0f);
  ExpectNear(single->GetPoint(1), {4, 0, 0}, 0);
  ExpectNear(single->GetTangent(0), {0, 0, 1}, 1e-6f);  // the object's forward

  // A repeated point must not produce a zero or NaN tangent.
  Spline* repeated = Make({{0, 0, 0}, {0, 0, 10}, {0, 0, 10}, {10, 0, 20}});
  // The two equal points form a segment of no length between two real ones, and sampling in steps
  // of 0.05 passes over that join.
  for (float r = 0; r <= 1.0f; r += 0.05f) {
    Vector3 t = repeated->GetTangent(r);
    EXPECT_NEAR(t.magnitude(), 1.0f, 1e-4f) << r;
    Vector3 p = repeated->GetPoint(r);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << r;
  }
}

}  // namespace
}  // namespace engine
