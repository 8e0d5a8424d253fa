#pragma once
// Conversions, parsing, rounding and the short display form of ScientificFloat, and a clamp.

#include <string>

#include "game/ui/numbers/scientific_float.h"

namespace Vantrel::FloatingPoint {

struct Extensions {
  // The value as a ScientificFloat (zero below the type's smallest positive value).
  static ScientificFloat Scientify(float value) { return ScientificFloat(value); }
  static ScientificFloat Scientify(double value) { return ScientificFloat(value); }

  // A plain digit string, at most six significant digits kept: "123456789" is 1.23456E+8.
  // Leading zeros are skipped; text that does not parse, and all zeros, give zero.
  static ScientificFloat ParseScientificFloat(const std::string& s);
  // "1.5e3" (any case): prefix and power around the "e"; throws std::invalid_argument otherwise.
  static ScientificFloat ParseScientificFloatString(const std::string& s);

  // value x a factor drawn from [1 - min, 1 + max].
  static ScientificFloat Random(const ScientificFloat& value, float min, float max);
  // Rounds (or floors) the prefix to min(digits, |power|) decimals, in place; returns value.
  static ScientificFloat Round(ScientificFloat value, int digits);
  static ScientificFloat FloorToInt(ScientificFloat value, int digits);
  static double ToDouble(const ScientificFloat& value) { return static_cast<double>(value); }

  // "999", "1.25k", "25m", "3.1aa": below a thousand the whole number, else the group's mantissa
  // with up to decimalPlaces decimals and the group's letters.
  static std::string Beautify(const ScientificFloat& value, int decimalPlaces);
  // Letters of the thousands group holding 10^power: "", k, m, b, t, then aa, ab ... zz, baa ...
  static std::string PresentationPostFix(int power);
};

struct NumberExtensions {
  // value clamped between the smaller and the larger edge.
  static float Clamp(float value, float edge1, float edge2);
};

}  // namespace Vantrel::FloatingPoint
