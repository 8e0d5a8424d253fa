/*
 * Turns text into ScientificFloat values, a prefix times a power of ten, and turns them back into
 * short display text. The two parsers treat bad input differently: the plain digit parser returns
 * a default value, the exponent parser throws. Round and FloorToInt trim the prefix only, and
 * Beautify takes its letters from PresentationPostFix, which works on groups of three powers.
 */
#include "game/ui/numbers/extensions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "engine/core/random.h"

namespace Vantrel::FloatingPoint {

// Only the first six digits count and the rest are cut, not rounded: "1234567" is read as 123456,
// divided by 10^5 to 1.23456, and gets power 6 from its length of 7.
ScientificFloat Extensions::ParseScientificFloat(const std::string& s) {
  // Leading zeros carry no digits: "05" is five, not a prefix of one half.
  const std::size_t first = s.find_first_not_of('0');
  if (first == std::string::npos) return ScientificFloat();
  const std::string digits = s.substr(first);
  // Only plain digits: a sign or a decimal point would make a prefix below one.
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
    return ScientificFloat();
  const std::size_t take = std::min<std::size_t>(6, digits.size());
  float parsed = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + take, parsed);
  if (ec != std::errc() || end != digits.data() + take || !(parsed >= 1)) return ScientificFloat();
  // The cap keeps the length within int for an extremely long string.
  const int length = static_cast<int>(std::min<std::size_t>(digits.size(), 1u << 30));
  const float prefix = static_cast<float>(parsed / std::pow(10.0, std::min(5, length - 1)));
  return ScientificFloat(prefix, length - 1);
}

ScientificFloat Extensions::ParseScientificFloatString(const std::string& s) {
  std::string lower = s;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t e = lower.find('e');
  if (e == std::string::npos) throw std::invalid_argument("no exponent part in \"" + s + "\"");
  float prefix = 0;
  const char* p0 = lower.data();
  auto [pe, ecp] = std::from_chars(p0, p0 + e, prefix);
  if (ecp != std::errc() || pe != p0 + e) throw std::invalid_argument("bad prefix in \"" + s + "\"");
  const char* x0 = lower.data() + e + 1;
  const char* x1 = lower.data() + lower.size();
  // from_chars takes a minus but no leading plus, so the plus in "1.5e+3" is stepped over by hand.
  if (x0 < x1 && *x0 == '+') ++x0;
  int power = 0;
  auto [xe, ecx] = std::from_chars(x0, x1, power);
  // Trailing characters, a missing power and one too large for int all end here as an exception.
  if (ecx != std::errc() || xe != x1 || x0 == x1) throw std::invalid_argument("bad power in \"" + s + "\"");
  if (prefix == 0 && power == 0) return ScientificFloat();
  return ScientificFloat(prefix, power);
}

// min and max are fractions below and above the value: 0.1 and 0.2 scale it by a factor between
// 0.9 and 1.2.
ScientificFloat Extensions::Random(const ScientificFloat& value, float min, float max) {
  return value * ScientificFloat(engine::Random::Range(1 - min, max + 1));
}

ScientificFloat Extensions::Round(ScientificFloat value, int digits) {
  // No more decimals are kept than the power can shift into whole units: 1.23456 at power 2 with 4
  // digits keeps two, giving 1.23, or 123. Widening first matters because the absolute value of
  // the lowest int does not fit an int.
  const int k = static_cast<int>(std::min<std::int64_t>(digits, std::llabs(static_cast<std::int64_t>(value.Power()))));
  const double scale = std::pow(10.0, k);
  value.SetPrefix(static_cast<float>(std::round(static_cast<double>(value.Prefix()) * scale) / scale));
  return value;
}

ScientificFloat Extensions::FloorToInt(ScientificFloat value, int digits) {
  const int k = static_cast<int>(std::min<std::int64_t>(digits, std::llabs(static_cast<std::int64_t>(value.Power()))));
  const double scale = std::pow(10.0, k);
  value.SetPrefix(static_cast<float>(std::floor(static_cast<double>(value.Prefix()) * scale) / scale));
  return value;
}

std::string Extensions::Beautify(const ScientificFloat& value, int decimalPlaces) {
  // Below a thousand the value is shown as a whole number and decimalPlaces is ignored.
  if (value.Power() < 3) {
    const double plain = std::round(std::pow(10.0, value.Power()) * static_cast<double>(value.Prefix()));
    return std::to_string(static_cast<long long>(plain == 0 ? 0 : plain));
  }
  // 1.23456 at power 4 becomes 12.3456, then 12.346, and with two decimals prints as "12.35k".
  double mantissa = std::pow(10.0, value.Power() % 3) * static_cast<double>(value.Prefix());
  mantissa = std::round(mantissa * 1000) / 1000;
  char buf[64];
  // A negative precision would make snprintf fall back to six decimals, hence the floor of 0.
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, decimalPlaces), mantissa);
  std::string text = buf;
  // Zeros are trimmed only after a decimal point; otherwise "120" would shrink to "12".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + PresentationPostFix(value.Power());
}

std::string Extensions::PresentationPostFix(int power) {
  static const char* const kNamed[] = {"", "k", "m", "b", "t"};
  const int n = power / 3;
  if (n < 0) return "";
  if (n < 5) return kNamed[n];
  // Two letters from aa (group 5) to zz; groups past zz take a third letter and more, so the
  // letters stay letters for every power.
  int index = n - 5;
  std::string letters;
  // Base 26 with a as zero: power 15 is group 5, index 0, "aa"; index 26 gives "ba" and index 676
  // gives "baa".
  do {
    letters.insert(letters.begin(), static_cast<char>('a' + index % 26));
    index /= 26;
  } while (index > 0);
  if (letters.size() < 2) letters.insert(letters.begin(), 'a');
  return letters;
}

float NumberExtensions::Clamp(float value, float edge1, float edge2) {
  // The edges may come in either order; std::clamp is undefined when the low one exceeds the high
  // one.
  return std::clamp(value, std::min(edge1, edge2), std::max(edge1, edge2));
}

}  // namespace Vantrel::FloatingPoint
