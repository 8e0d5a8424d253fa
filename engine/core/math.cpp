/*
 * Does the arithmetic behind scene transforms: scalar helpers, vectors, quaternions, colours and
 * 4x4 matrices. Quaternions are the working form of a rotation; a private 3x3 matrix is the step
 * between them and Euler angles, look directions or full transform matrices. Products apply the
 * right-hand operand first, for quaternions and matrices alike. Nothing here keeps state between
 * calls.
 */
#include "engine/core/math.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

namespace engine {

namespace mathf {
// The ends may be given in falling order: InverseLerp(10, 0, 4) is -6 / -10 = 0.6.
float InverseLerp(float a, float b, float v) {
  if (a == b) return 0.0f;
  return Clamp01((v - a) / (b - a));
}

// Rounding down makes negative input wrap as well: for t = -30 and length 360 the floor is -1,
// giving 330. A tiny negative t can round up to length itself, so the upper end can be returned.
float Repeat(float t, float length) {
  if (length <= 0.0f) return 0.0f;
  return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

// Runs up and back down over twice the length: with length 10, t = 13 gives 10 - |13 - 10| = 7.
float PingPong(float t, float length) {
  t = Repeat(t, length * 2.0f);
  return length - std::fabs(t - length);
}

float Round(float v) { return std::nearbyint(v); }  // default rounding mode: halves to even

int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }

// Shortest signed turn, in (-180, 180]: from 350 to 10 gives 20, from 10 to 350 wraps to 340 and
// then becomes -20.
float DeltaAngle(float from, float to) {
  float d = Repeat(to - from, 360.0f);
  if (d > 180.0f) d -= 360.0f;
  return d;
}

float MoveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

// The tolerance grows with the values but has a floor of 8e-6, which rules up to a magnitude of 8;
// near 1000 it is about 0.001.
bool Approximately(float a, float b) {
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f * 8.0f);
}

float SmoothStep(float a, float b, float t) {
  t = Clamp01(t);
  // This curve is flat at both ends, so motion starts and stops gently: t = 0.25 becomes 0.0625 *
  // 2.5 = 0.156.
  t = t * t * (3.0f - 2.0f * t);
  return a + (b - a) * t;
}
}  // namespace mathf

Vector2 Vector2::Lerp(Vector2 a, Vector2 b, float t) {
  t = mathf::Clamp01(t);
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

Vector3 Vector3::normalized() const {
  float m = magnitude();
  // Too short to have a reliable direction. AngleAxis and LookRotation test for exactly this zero
  // result.
  if (m < 1e-5f) return zero();
  return *this / m;
}

Vector3 Vector3::Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, mathf::Clamp01(t)); }

Vector3 Vector3::LerpUnclamped(Vector3 a, Vector3 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

Vector3 Vector3::MoveTowards(Vector3 current, Vector3 target, float maxDelta) {
  Vector3 d = target - current;
  float dist = d.magnitude();
  // The zero test matters when maxDelta is negative: the first condition then fails and d / dist
  // would divide by zero.
  if (dist <= maxDelta || dist == 0.0f) return target;
  return current + d / dist * maxDelta;
}

float Vector3::Angle(Vector3 a, Vector3 b) {
  float denom = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
  if (denom < 1e-15f) return 0.0f;
  // Rounding can push the cosine slightly past 1, where acos returns NaN.
  return std::acos(mathf::Clamp(Dot(a, b) / denom, -1.0f, 1.0f)) * kRad2Deg;
}

Vector3 Vector3::ProjectOnPlane(Vector3 v, Vector3 normal) {
  float sq = normal.sqrMagnitude();
  if (sq < kEpsilon) return v;
  // Dividing by the squared length lets normal have any length: v = (1, 2, 3) with normal (0, 2,
  // 0) loses 4 / 4 of the normal and becomes (1, 0, 3).
  return v - normal * (Dot(v, normal) / sq);
}

Quaternion Quaternion::AngleAxis(float angleDeg, Vector3 axis) {
  Vector3 n = axis.normalized();
  if (n.sqrMagnitude() == 0.0f) return identity();
  // A quaternion stores half the angle: 90 degrees about up gives y = w = 0.707.
  float h = angleDeg * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
  // Read from the right: z turns first, then x, then y. eulerAngles relies on this same order.
  return AngleAxis(yDeg, Vector3::up()) * AngleAxis(xDeg, Vector3::right()) *
         AngleAxis(zDeg, Vector3::forward());
}

namespace {
struct Mat3 {
  float m[3][3];
};

// Valid only for a unit quaternion, so callers normalize first.
Mat3 ToMatrix(const Quaternion& q) {
  float x = q.x, y = q.y, z = q.z, w = q.w;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
           {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
           {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

// q and -q are the same rotation; w >= 0 picks one, so that readers of single components (a pitched
// carrier's x is its slope) see the same sign at every heading.
Quaternion Canonical(Quaternion q) { return q.w < 0 ? Quaternion(-q.x, -q.y, -q.z, -q.w) : q; }

// Columns are the rotated right, up and forward axes. Returns the w >= 0 form.
Quaternion FromMatrix(const Mat3& a) {
  // Each branch takes a component that is well away from zero, and s is four times that component,
  // which keeps the divisions stable. A half turn about up has diagonal (-1, 1, -1) and trace -1,
  // so the y branch runs with s = 4, giving y = 1 and w = 0.
  float trace = a.m[0][0] + a.m[1][1] + a.m[2][2];
  Quaternion q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q.w = 0.25f * s;
    q.x = (a.m[2][1] - a.m[1][2]) / s;
    q.y = (a.m[0][2] - a.m[2][0]) / s;
    q.z = (a.m[1][0] - a.m[0][1]) / s;
  } else if (a.m[0][0] > a.m[1][1] && a.m[0][0] > a.m[2][2]) {
    float s = std::sqrt(1.0f + a.m[0][0] - a.m[1][1] - a.m[2][2]) * 2;
    q.w = (a.m[2][1] - a.m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (a.m[0][1] + a.m[1][0]) / s;
    q.z = (a.m[0][2] + a.m[2][0]) / s;
  } else if (a.m[1][1] > a.m[2][2]) {
    float s = std::sqrt(1.0f + a.m[1][1] - a.m[0][0] - a.m[2][2]) * 2;
    q.w = (a.m[0][2] - a.m[2][0]) / s;
    q.x = (a.m[0][1] + a.m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (a.m[1][2] + a.m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + a.m[2][2] - a.m[0][0] - a.m[1][1]) * 2;
    q.w = (a.m[1][0] - a.m[0][1]) / s;
    q.x = (a.m[0][2] + a.m[2][0]) / s;
    q.y = (a.m[1][2] + a.m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return Canonical(q.normalized());
}

float WrapDegrees(float deg) {
  float r = mathf::Repeat(deg, 360.0f);
  // Repeat may return 360 itself after rounding; this keeps the range half open.
  return r >= 360.0f ? 0.0f : r;
}
}  // namespace

Vector3 Quaternion::eulerAngles() const {
  // With q = qy * qx * qz the matrix row 1, column 2 holds -sin(x).
  Mat3 a = ToMatrix(normalized());
  float sx = mathf::Clamp(-a.m[1][2], -1.0f, 1.0f);
  float x = std::asin(sx);
  float y, z;
  // Both arguments of each atan2 carry the factor cos(x), which cancels while it is large enough.
  // Past about 89.2 degrees of pitch it is too close to zero to use.
  if (std::fabs(sx) < 0.9999f) {
    y = std::atan2(a.m[0][2], a.m[2][2]);
    z = std::atan2(a.m[1][0], a.m[1][1]);
  } else {
    // Gimbal lock: only y + z (or y - z) is defined; put it all into y.
    y = std::atan2(-a.m[2][0], a.m[0][0]);
    z = 0.0f;
  }
  return {WrapDegrees(x * kRad2Deg), WrapDegrees(y * kRad2Deg), WrapDegrees(z * kRad2Deg)};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f.sqrMagnitude() == 0.0f) return identity();
  // up need not be perpendicular to forward; it only fixes the roll, and the true up axis is
  // recomputed below. A zero up ends in the parallel case.
  Vector3 r = Vector3::Cross(up, f).normalized();
  if (r.sqrMagnitude() == 0.0f) {
    // forward is parallel to up: pick any right axis perpendicular to forward.
    r = Vector3::Cross(std::fabs(f.x) < 0.9f ? Vector3::right() : Vector3::forward(), f);
    // The second cross product keeps the choice near the world right axis: looking straight up,
    // right x f is (0, 0, 1) and f x r is (1, 0, 0).
    r = Vector3::Cross(f, r).normalized();
  }
  Vector3 u = Vector3::Cross(f, r);
  Mat3 a{{{r.x, u.x, f.x}, {r.y, u.y, f.y}, {r.z, u.z, f.z}}};
  return FromMatrix(a);
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  Vector3 a = from.normalized(), b = to.normalized();
  float d = Vector3::Dot(a, b);
  if (d >= 1.0f - 1e-6f) return identity();
  // For opposite vectors the general formula below shrinks to zero length, so make a half turn
  // about some perpendicular axis. If the vector lies along right, the first cross product
  // vanishes and up is used instead.
  if (d <= -1.0f + 1e-6f) {
    Vector3 axis = Vector3::Cross(Vector3::right(), a);
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), a);
    return Canonical(AngleAxis(180.0f, axis));
  }
  Vector3 c = Vector3::Cross(a, b);
  // The cross product has length sin and the last term is 1 + cos, which after normalizing are the
  // sine and cosine of the half angle. A zero input vector leaves (0, 0, 0, 1), the identity.
  return Canonical(Quaternion(c.x, c.y, c.z, 1.0f + d).normalized());
}

Quaternion Quaternion::Inverse() const {
  // Dividing by the squared length makes the inverse right for non-unit quaternions too.
  float n = Dot(*this, *this);
  if (n == 0.0f) return identity();
  return {-x / n, -y / n, -z / n, w / n};
}

Quaternion Quaternion::normalized() const {
  float n = std::sqrt(Dot(*this, *this));
  if (n < 1e-12f) return identity();
  return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::Lerp(Quaternion a, Quaternion b, float t) {
  t = mathf::Clamp01(t);
  // b and -b are the same rotation; flipping the sign makes the blend take the shorter way round.
  if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  return Quaternion(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                    a.w + (b.w - a.w) * t)
      .normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = mathf::Clamp01(t);
  float d = Dot(a, b);
  if (d < 0.0f) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Nearly equal rotations make sin(theta) almost zero, so the weights below would lose precision;
  // a straight blend is practically the same here.
  if (d > 0.9995f) return Lerp(a, b, t);
  float theta = std::acos(mathf::Clamp(d, -1.0f, 1.0f));
  float s = std::sin(theta);
  float wa = std::sin((1 - t) * theta) / s, wb = std::sin(t * theta) / s;
  return Quaternion(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb)
      .normalized();
}

float Quaternion::Angle(Quaternion a, Quaternion b) {
  float d = std::fabs(Dot(a.normalized(), b.normalized()));
  // Differences under about 0.16 degrees count as zero, so RotateTowards then lands exactly on its
  // target.
  return d > 1.0f - 1e-6f ? 0.0f : 2.0f * std::acos(std::min(d, 1.0f)) * kRad2Deg;
}

Quaternion Quaternion::RotateTowards(Quaternion from, Quaternion to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0.0f) return to;
  // With 90 degrees to go and a limit of 30, t is 1/3. A negative limit is clamped to 0 by Slerp,
  // so it does not turn backwards.
  return Slerp(from, to, std::min(1.0f, maxDegrees / angle));
}

Quaternion Quaternion::operator*(Quaternion b) const {
  const Quaternion& a = *this;
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
  // v' = v + 2w(q x v) + 2 q x (q x v), with q the vector part.
  Vector3 q{x, y, z};
  // The expansion assumes a unit quaternion; any other length distorts the result.
  Vector3 t = Vector3::Cross(q, v) * 2.0f;
  return v + t * w + Vector3::Cross(q, t);
}

// Accepts # followed by six or eight hex digits; out is untouched on failure.
bool Color::TryParseHtml(const char* text, Color& out) {
  if (!text || text[0] != '#') return false;
  size_t n = std::strlen(text + 1);
  if (n != 6 && n != 8) return false;
  unsigned v[4] = {0, 0, 0, 255};
  for (size_t i = 0; i < n; ++i) {
    int c = std::tolower(static_cast<unsigned char>(text[1 + i]));
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    // Clears the preset alpha of 255 before its first digit is added: "80" then gives 8 * 16 + 0 =
    // 128. With six digits alpha stays 255.
    if (i % 2 == 0) v[i / 2] = 0;
    v[i / 2] = v[i / 2] * 16 + static_cast<unsigned>(d);
  }
  out = FromBytes(static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                  static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3]));
  return true;
}

Color Color::Lerp(Color a, Color b, float t) {
  t = mathf::Clamp01(t);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion r, Vector3 s) {
  Mat3 a = ToMatrix(r.normalized());
  Matrix4x4 out;
  for (int row = 0; row < 3; ++row) {
    // Scaling the columns means a point is scaled first, then rotated, then moved.
    out.at(row, 0) = a.m[row][0] * s.x;
    out.at(row, 1) = a.m[row][1] * s.y;
    out.at(row, 2) = a.m[row][2] * s.z;
    out.at(row, 3) = row == 0 ? t.x : row == 1 ? t.y : t.z;
  }
  out.at(3, 0) = out.at(3, 1) = out.at(3, 2) = 0.0f;
  out.at(3, 3) = 1.0f;
  return out;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDeg, float aspect, float zNear, float zFar) {
  // View space looks down +z; clip z maps near to -1 and far to +1.
  float f = 1.0f / std::tan(fovYDeg * kDeg2Rad * 0.5f);
  Matrix4x4 p;
  std::fill(std::begin(p.m), std::end(p.m), 0.0f);
  p.at(0, 0) = f / aspect;
  p.at(1, 1) = f;
  p.at(2, 2) = (zFar + zNear) / (zFar - zNear);
  // With near 1 and far 3 the depth terms are 2 and -3: z = 1 gives -1 / 1 = -1, and z = 3 gives 3
  // / 3 = 1.
  p.at(2, 3) = -2.0f * zFar * zNear / (zFar - zNear);
  // Copies view depth into w, so the divide in MultiplyPoint makes distant things smaller.
  p.at(3, 2) = 1.0f;
  return p;
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
  Matrix4x4 p;
  p.at(0, 0) = 2.0f / (right - left);
  p.at(1, 1) = 2.0f / (top - bottom);
  p.at(2, 2) = 2.0f / (zFar - zNear);
  // Shifts the range to be centred on zero: for 0 to 10 the scale is 0.2 and the offset -1, so 0
  // maps to -1 and 10 to 1.
  p.at(0, 3) = -(right + left) / (right - left);
  p.at(1, 3) = -(top + bottom) / (top - bottom);
  p.at(2, 3) = -(zFar + zNear) / (zFar - zNear);
  return p;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, col);
      r.at(row, col) = s;
    }
  return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  float x = at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3);
  float y = at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3);
  float z = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3);
  float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
  // A w of zero has no finite point, so the undivided values are returned.
  if (w != 0.0f && w != 1.0f) return {x / w, y / w, z / w};
  return {x, y, z};
}

// Leaves out the translation column, as suits directions and offsets.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Matrix4x4 Matrix4x4::InverseAffine() const {
  // Columns of the upper 3x3 are scaled axes: invert as (R S)^-1 = S^-1 R^T.
  Matrix4x4 r;
  for (int c = 0; c < 3; ++c) {
    float sq = at(0, c) * at(0, c) + at(1, c) * at(1, c) + at(2, c) * at(2, c);
    // Requires perpendicular columns; skew is not undone. A column (0, 2, 0) becomes the row (0,
    // 0.5, 0), and an axis scaled to zero yields a zero row instead of infinities.
    float inv = sq > 0 ? 1.0f / sq : 0.0f;
    for (int row = 0; row < 3; ++row) r.at(c, row) = at(row, c) * inv;
  }
  Vector3 t{at(0, 3), at(1, 3), at(2, 3)};
  // Needs the finished 3x3 part: the inverse translation is the old one taken through it and
  // negated.
  Vector3 it = r.MultiplyVector(t);
  r.at(0, 3) = -it.x;
  r.at(1, 3) = -it.y;
  r.at(2, 3) = -it.z;
  return r;
}

}  // namespace engine
