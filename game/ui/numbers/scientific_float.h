#pragma once
// A number far beyond machine integers: a single-precision mantissa ("prefix", 0 or |p| in
// [1, 10)) times ten to a 32-bit power. Copies share one value, as references would: Prefix and
// Power setters, Round, FloorToInt and the modulo's quotient change it for every holder, and +, -,
// Max and Min may hand back an operand itself (see SameInstance). Every other operation makes a new
// value.
//
// Powers never wrap: sums of powers that leave the 32-bit range stop at its ends.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"

namespace Vantrel::FloatingPoint {

class ScientificFloat {
 public:
  // Zero, (0, 0).
  ScientificFloat();
  // prefix x 10^power, normalised; throws std::invalid_argument when the prefix stays below 1
  // after the whole-decade shift (0.5 does) or is not finite.
  ScientificFloat(float prefix, int power);
  // Conversions through the exponential text form ("1.500000E+003"); zero below the type's
  // smallest positive value.
  ScientificFloat(float value);          // NOLINT(google-explicit-constructor)
  ScientificFloat(double value);         // NOLINT(google-explicit-constructor)
  ScientificFloat(int value);            // NOLINT(google-explicit-constructor)
  ScientificFloat(std::uint64_t value);  // NOLINT(google-explicit-constructor)

  float Prefix() const { return s_->prefix; }
  int Power() const { return s_->power; }
  // Store the value; PropertyChanged is raised only when it differs.
  void SetPrefix(float value);
  void SetPower(int value);
  // Raised when Prefix or Power is changed through its setter.
  engine::EventSink<> PropertyChanged() { return s_->propertyChanged.Sink(); }

  // True when both name the same value object (not merely equal values).
  bool SameInstance(const ScientificFloat& o) const { return s_ == o.s_; }

  // "1.5E+3", "2.5E-4": the shortest prefix text, then the signed power.
  std::string ToString() const;

  // 10^power x prefix; infinite beyond the double range.
  explicit operator double() const;
  // The same double, through a signed integer when negative; saturates at the integer's ends.
  explicit operator std::uint64_t() const;

  static ScientificFloat Zero() { return ScientificFloat(); }
  // (9.99999, largest int) and (9.99999, smallest int): the latter is tiny, not negative.
  static ScientificFloat MaxValue();
  static ScientificFloat MinValue();
  static ScientificFloat Max(const ScientificFloat& a, const ScientificFloat& b);
  static ScientificFloat Min(const ScientificFloat& a, const ScientificFloat& b);

  // +-largest float and infinities become +-9.99; anything else is kept.
  static float ClampPrefix(float p);
  static ScientificFloat AddInternal(float aPrefix, float bPrefix, int aPower, int bPower);
  static ScientificFloat MultiplyInternal(float aPrefix, float bPrefix, int aPower, int bPower);
  static int NoOverflow(int value) { return value; }
  void RaisePropertyChanged();

  friend ScientificFloat operator+(const ScientificFloat& a, const ScientificFloat& b);
  friend ScientificFloat operator-(const ScientificFloat& a, const ScientificFloat& b);
  friend ScientificFloat operator*(const ScientificFloat& a, const ScientificFloat& b);
  // Throws std::domain_error when b is zero.
  friend ScientificFloat operator/(const ScientificFloat& a, const ScientificFloat& b);
  // a - b x q, q being a / b cut to a whole number.
  friend ScientificFloat operator%(const ScientificFloat& a, const ScientificFloat& b);
  // Powers are compared before prefixes, whatever the signs; all zeros are equal.
  friend bool operator==(const ScientificFloat& a, const ScientificFloat& b);
  friend bool operator!=(const ScientificFloat& a, const ScientificFloat& b) { return !(a == b); }
  friend bool operator>(const ScientificFloat& a, const ScientificFloat& b);
  friend bool operator<(const ScientificFloat& a, const ScientificFloat& b);
  friend bool operator>=(const ScientificFloat& a, const ScientificFloat& b) { return a == b || a > b; }
  friend bool operator<=(const ScientificFloat& a, const ScientificFloat& b) { return a == b || a < b; }

 private:
  struct State {
    float prefix = 0;
    int power = 0;
    engine::Event<> propertyChanged;
  };
  struct Raw {};
  ScientificFloat(Raw, float prefix, int power);
  std::shared_ptr<State> s_;
};

// Turns a value into display text.
using ScientificFloatFormatter = std::function<std::string(const ScientificFloat&)>;

}  // namespace Vantrel::FloatingPoint
