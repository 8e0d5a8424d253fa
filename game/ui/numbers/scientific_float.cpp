/*
 * Keeps numbers of enormous range as a float prefix and a power of ten in a state shared by
 * copies, and does arithmetic on them. Plain numbers are printed in exponential form, read back
 * and passed to the constructor that moves whole decades from prefix to power. The operators
 * settle zeros and wide power gaps first, then hand prefixes and powers to the internal add and
 * multiply steps, which rescale the result into a new value. Prefixes are clamped before
 * construction because an infinite one is refused.
 */
#include "game/ui/numbers/scientific_float.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace Vantrel::FloatingPoint {

namespace {

// Beyond 30 decades the smaller operand is far below a float's seven or so digits and cannot
// change the sum. Up to there, a prefix below 10 scaled by 10^30 still fits a float.
constexpr int kMaxAddGap = 30;

// Powers are summed in 64 bits and stopped at the 32-bit ends instead of wrapping round.
int SaturatePower(std::int64_t p) {
  if (p > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (p < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(p);
}

// Reads "1.500000E+003"-style text (mantissa, the letter E, exponent) into a value.
ScientificFloat FromExponentText(const char* text) {
  const char* end = text + std::char_traits<char>::length(text);
  const char* e = std::char_traits<char>::find(text, static_cast<std::size_t>(end - text), 'E');
  // Infinity and NaN print as INF and NAN, which hold no E, so converting them ends here.
  if (!e) throw std::invalid_argument("not an exponential form");
  float mantissa = 0;
  auto [pm, em] = std::from_chars(text, e, mantissa);
  if (em != std::errc() || pm != e) throw std::invalid_argument("bad mantissa");
  const char* ex = e + 1;
  if (ex < end && *ex == '+') ++ex;
  int exponent = 0;
  auto [px, ee] = std::from_chars(ex, end, exponent);
  if (ee != std::errc() || px != end) throw std::invalid_argument("bad exponent");
  return ScientificFloat(mantissa, exponent);
}

}  // namespace

// Every constructor allocates a state, so the accessors use s_ unchecked; a moved-from value has
// none until it is assigned again.
ScientificFloat::ScientificFloat() : s_(std::make_shared<State>()) {}

ScientificFloat::ScientificFloat(Raw, float prefix, int power) : s_(std::make_shared<State>()) {
  s_->prefix = prefix;
  s_->power = power;
}

ScientificFloat::ScientificFloat(float prefix, int power) : s_(std::make_shared<State>()) {
  if (prefix == 0) return;
  if (!std::isfinite(prefix)) throw std::invalid_argument("Prefix of a scientific expression should be finite!");
  double a = std::fabs(static_cast<double>(prefix));
  std::int64_t p = power;
  // log10 is truncated toward zero: 1234.5 has k = 3 and becomes 1.2345 with the power raised by
  // 3. Below one, only a power of ten, within float rounding, reaches 1: 0.01 has k = -2 and
  // passes, while 0.05 has k = -1, stops at 0.5 and is refused.
  if (a >= 10 || a < 1) {
    const int k = static_cast<int>(std::trunc(std::log10(a)));
    p += k;
    a = a / std::pow(10.0, k);
  }
  float stored = static_cast<float>(a);
  // The cast may round 9.9999999 up to ten.
  if (stored >= 10) {
    stored /= 10;
    ++p;
  }
  if (stored < 1) throw std::invalid_argument("Prefix of a scientific expression should be higher than 1!");
  s_->power = SaturatePower(p);
  s_->prefix = prefix < 0 ? -stored : stored;
}

ScientificFloat::ScientificFloat(float value) : ScientificFloat() {
  if (std::fabs(value) <= std::numeric_limits<float>::denorm_min()) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6E", static_cast<double>(value));
  *this = FromExponentText(buf);
}

ScientificFloat::ScientificFloat(double value) : ScientificFloat() {
  if (std::fabs(value) <= std::numeric_limits<double>::denorm_min()) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6E", value);
  *this = FromExponentText(buf);
}

ScientificFloat::ScientificFloat(int value) : ScientificFloat() {
  if (value == 0) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6LE", static_cast<long double>(value));
  *this = FromExponentText(buf);
}

ScientificFloat::ScientificFloat(std::uint64_t value) : ScientificFloat() {
  if (value == 0) return;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6LE", static_cast<long double>(value));
  *this = FromExponentText(buf);
}

void ScientificFloat::SetPrefix(float value) {
  if (s_->prefix == value) return;
  s_->prefix = value;
  RaisePropertyChanged();
}

void ScientificFloat::SetPower(int value) {
  if (s_->power == value) return;
  s_->power = value;
  RaisePropertyChanged();
}

void ScientificFloat::RaisePropertyChanged() { s_->propertyChanged.Raise(); }

std::string ScientificFloat::ToString() const {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, s_->prefix);
  std::string out(buf, ec == std::errc() ? end : buf);
  out += s_->power >= 0 ? "E+" : "E";
  out += std::to_string(s_->power);
  return out;
}

ScientificFloat::operator double() const {
  return std::pow(10.0, s_->power) * static_cast<double>(s_->prefix);
}

ScientificFloat::operator std::uint64_t() const {
  const double d = static_cast<double>(*this);
  // A zero prefix under a power past the double range is infinity times zero, a NaN.
  if (std::isnan(d)) return 0;
  if (d < 0) {
    if (d <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
      return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    // Casting a negative double straight to unsigned is undefined; through the signed type, -5
    // wraps to 2^64 - 5.
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
  }
  // 2^64 is the first double past the range.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

ScientificFloat ScientificFloat::MaxValue() { return ScientificFloat(Raw{}, 9.99999f, std::numeric_limits<int>::max()); }
ScientificFloat ScientificFloat::MinValue() { return ScientificFloat(Raw{}, 9.99999f, std::numeric_limits<int>::min()); }

ScientificFloat ScientificFloat::Max(const ScientificFloat& a, const ScientificFloat& b) { return a > b ? a : b; }
ScientificFloat ScientificFloat::Min(const ScientificFloat& a, const ScientificFloat& b) { return a > b ? b : a; }

float ScientificFloat::ClampPrefix(float p) {
  constexpr float kLargest = std::numeric_limits<float>::max();
  if (p >= kLargest) return 9.99f;
  if (p <= -kLargest) return -9.99f;
  return p;
}

// Both prefixes are brought to the lower power before adding. For 950 + 50, (9.5, 2) and (5, 1)
// become 95 and 5 at power 1; the sum 100 gives k = 2, so the result is (1, 3).
ScientificFloat ScientificFloat::AddInternal(float aPrefix, float bPrefix, int aPower, int bPower) {
  const int m = std::min(aPower, bPower);
  const float x = ClampPrefix(std::pow(10.0f, static_cast<float>(static_cast<std::int64_t>(aPower) - m)) * aPrefix);
  const float y = ClampPrefix(std::pow(10.0f, static_cast<float>(static_cast<std::int64_t>(bPower) - m)) * bPrefix);
  const float s = x + y;
  if (s == 0) return ScientificFloat();
  double d = std::log10(std::fabs(static_cast<double>(s)));
  // A sum below one needs rounding down: 2.5 - 2 = 0.5 has a log10 of about -0.3, so k = -1 and
  // the result is (5, -1). Truncation would keep 0.5, which the constructor refuses.
  if (d < 0) d = std::floor(d);
  const int k = static_cast<int>(d);
  const float scaled = static_cast<float>(static_cast<double>(s) / std::pow(10.0, k));
  return ScientificFloat(ClampPrefix(scaled), SaturatePower(static_cast<std::int64_t>(m) + k));
}

// Both prefixes must be nonzero, since the logarithm of a zero product is minus infinity.
// Normalised prefixes multiply to less than 100, so k is 0 or 1: 5E+3 x 4E+2 gives 20, k = 1 and
// (2, 6).
ScientificFloat ScientificFloat::MultiplyInternal(float aPrefix, float bPrefix, int aPower, int bPower) {
  const float p = aPrefix * bPrefix;
  const int k = static_cast<int>(std::trunc(std::log10(std::fabs(static_cast<double>(p)))));
  const float scaled = static_cast<float>(static_cast<double>(p) / std::pow(10.0, k));
  return ScientificFloat(ClampPrefix(scaled),
                         SaturatePower(static_cast<std::int64_t>(aPower) + bPower + k));
}

namespace {
std::int64_t PowerGap(const ScientificFloat& a, const ScientificFloat& b) {
  return std::llabs(static_cast<std::int64_t>(a.Power()) - b.Power());
}
}  // namespace

ScientificFloat operator+(const ScientificFloat& a, const ScientificFloat& b) {
  if (PowerGap(a, b) <= kMaxAddGap) return ScientificFloat::AddInternal(a.Prefix(), b.Prefix(), a.Power(), b.Power());
  return a > b ? a : b;
}

// Across a wide gap the result is a itself or, when b has the higher power, a new negated b. Close
// powers are added with b's prefix negated.
ScientificFloat operator-(const ScientificFloat& a, const ScientificFloat& b) {
  const bool farApart = PowerGap(a, b) > kMaxAddGap;
  if (a >= b && farApart) return a;
  if (!(a < b) || !farApart) return ScientificFloat::AddInternal(a.Prefix(), -b.Prefix(), a.Power(), b.Power());
  return ScientificFloat(-b.Prefix(), b.Power());
}

ScientificFloat operator*(const ScientificFloat& a, const ScientificFloat& b) {
  if (a.Prefix() == 0 || b.Prefix() == 0) return ScientificFloat();
  return ScientificFloat::MultiplyInternal(a.Prefix(), b.Prefix(), a.Power(), b.Power());
}

ScientificFloat operator/(const ScientificFloat& a, const ScientificFloat& b) {
  if (a.Prefix() == 0) return ScientificFloat();
  // Zero over zero does not get here; it has already returned zero.
  if (b.Prefix() == 0) throw std::domain_error("Attempted to divide by zero.");
  // The reciprocal prefix is taken as 10 / b to keep it at 1 or above, and the extra -1 pays for
  // that ten. 1000 / 4 multiplies 1 by 2.5 with powers 3 and -1, giving 2.5E+2.
  int e = SaturatePower(-static_cast<std::int64_t>(b.Power()) - 1);
  if (a.Power() == std::numeric_limits<int>::max() && b.Power() < 0) e = -1;
  return ScientificFloat::MultiplyInternal(a.Prefix(), 10.0f / b.Prefix(), a.Power(), e);
}

// The quotient is a new value, so setting its prefix leaves a and b untouched. For 1234 mod 100 it
// is 1.234E+1; the value 12.34 is cut to 12, stored as prefix 1.2, and 1234 - 1200 leaves 34.
ScientificFloat operator%(const ScientificFloat& a, const ScientificFloat& b) {
  ScientificFloat q = a / b;
  if (q.Power() < 0) {
    q.SetPrefix(0);
  } else if (q.Power() < std::numeric_limits<float>::digits10 + 2) {
    // Cut the quotient's value, not its prefix: 25 / 1 is 2.5E+1 and must stay 25. A quotient
    // within a few float steps of a whole number is taken as that number, so 9 / 3 computed as
    // 2.9999998 still counts three times.
    const double scale = std::pow(10.0, q.Power());
    const double v = static_cast<double>(q.Prefix()) * scale;
    const double nearest = std::round(v);
    const double tolerance = std::fabs(v) * 4 * std::numeric_limits<float>::epsilon();
    const double whole = std::fabs(v - nearest) <= tolerance ? nearest : std::trunc(v);
    q.SetPrefix(static_cast<float>(whole / scale));
  }
  // From about eight digits on, a float prefix times its power is already whole.
  return a - b * q;
}

bool operator==(const ScientificFloat& a, const ScientificFloat& b) {
  if (a.SameInstance(b)) return true;
  // SetPower can leave a zero with a nonzero power, so zeros are matched before powers are.
  if (a.Prefix() == 0 && b.Prefix() == 0) return true;
  return a.Power() == b.Power() && a.Prefix() == b.Prefix();
}

bool operator>(const ScientificFloat& a, const ScientificFloat& b) {
  return a.Power() > b.Power() || (a.Power() == b.Power() && a.Prefix() > b.Prefix());
}

bool operator<(const ScientificFloat& a, const ScientificFloat& b) {
  return a.Power() < b.Power() || (a.Power() == b.Power() && a.Prefix() < b.Prefix());
}

}  // namespace Vantrel::FloatingPoint
