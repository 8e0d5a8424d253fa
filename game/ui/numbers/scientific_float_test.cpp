/*
 * Checks the number type's construction, arithmetic, comparison, text and change events, then the
 * helpers that parse, round and shorten it for display. Many cases compare prefix and power
 * separately through one helper; the modulo cases compare the plain double instead. The inputs sit
 * where the arithmetic branches: carries, cancellation, wide power gaps, zeros and the ends of the
 * integer range.
 */
#include "game/ui/numbers/scientific_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/core/random.h"
#include "game/ui/numbers/extensions.h"

namespace Vantrel::FloatingPoint {
namespace {

// The prefix gets a tolerance for float rounding, while the power must match exactly. The value's
// text is printed on failure.
void ExpectValue(const ScientificFloat& v, float prefix, int power) {
  EXPECT_NEAR(v.Prefix(), prefix, 1e-5f) << v.ToString();
  EXPECT_EQ(v.Power(), power) << v.ToString();
}

TEST(ScientificFloatTest, NormalisesByWholeDecadesAndRefusesPrefixesLeftBelowOne) {
  ExpectValue(ScientificFloat(1234.5f, 2), 1.2345f, 5);
  // The float nearest -0.01 is slightly short of it, so after the shift by k = -2 the prefix is
  // about 0.99999998, which the cast to float rounds to 1.
  ExpectValue(ScientificFloat(-0.01f, 0), -1.0f, -2);
  ExpectValue(ScientificFloat(0.0f, 17), 0, 0);
  // Caught by hand because the message is checked too, not just the type.
  try {
    ScientificFloat(0.5f, 1);
    FAIL() << "0.5 has no whole-decade shift to one";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Prefix of a scientific expression should be higher than 1!");
  }
  EXPECT_THROW(ScientificFloat(std::numeric_limits<float>::infinity(), 0), std::invalid_argument);
}

TEST(ScientificFloatTest, AdditionAndSubtractionAcrossWidePowerGaps) {
  ScientificFloat one(1.0f, 0);
  ScientificFloat huge(1.0f, 40);
  // The gap of 40 is past the limit of 30, so the sum is the larger operand's own object, not a
  // new value equal to it.
  ScientificFloat sum = one + huge;
  EXPECT_TRUE(sum.SameInstance(huge));
  ExpectValue(one - huge, -1.0f, 40);
  EXPECT_TRUE((huge - one).SameInstance(huge));
  // 950 + 50 carries into the next decade.
  ExpectValue(ScientificFloat(9.5f, 2) + ScientificFloat(5.0f, 1), 1.0f, 3);
  // 10 - 9.5 at power 2 leaves 0.5, which is rescaled to 5 at power 1.
  ExpectValue(ScientificFloat(1.0f, 3) - ScientificFloat(9.5f, 2), 5.0f, 1);
  ExpectValue(ScientificFloat(2.0f, 5) - ScientificFloat(2.0f, 5), 0, 0);
}

TEST(ScientificFloatTest, ComparisonsLookAtThePowerFirstAndZerosAreEqual) {
  // -5000 counts as greater than 20 here, since power 3 beats power 1.
  EXPECT_TRUE(ScientificFloat(-5.0f, 3) > ScientificFloat(2.0f, 1));
  EXPECT_FALSE(ScientificFloat(-5.0f, 3) < ScientificFloat(2.0f, 1));
  ScientificFloat zeroA;
  ScientificFloat zeroB;
  // The constructor resets a zero's power, so the setter is used to get a zero with power 12.
  zeroB.SetPower(12);
  EXPECT_TRUE(zeroA == zeroB);
  EXPECT_FALSE(zeroA != zeroB);
  EXPECT_TRUE(ScientificFloat(2.0f, 3) >= ScientificFloat(2.0f, 3));
  EXPECT_TRUE(ScientificFloat::Max(zeroA, ScientificFloat(1.0f, 0)) == ScientificFloat(1.0f, 0));
}

TEST(ScientificFloatTest, MultiplicationDivisionAndPowersThatWouldWrap) {
  ExpectValue(ScientificFloat(5.0f, 3) * ScientificFloat(4.0f, 2), 2.0f, 6);
  ExpectValue(ScientificFloat(1.0f, 3) / ScientificFloat(4.0f, 0), 2.5f, 2);
  EXPECT_THROW(ScientificFloat(1.0f, 0) / ScientificFloat(), std::domain_error);
  ExpectValue(ScientificFloat() / ScientificFloat(), 0, 0);
  // The largest power times itself stays the largest, never a tiny number.
  ScientificFloat big = ScientificFloat::MaxValue() * ScientificFloat::MaxValue();
  EXPECT_EQ(big.Power(), std::numeric_limits<int>::max());
}

TEST(ScientificFloatTest, ModuloCutsTheQuotientsValue) {
  struct Case {
    // 100 mod 0.5 has the quotient 200 and nothing left over; 7 mod 25 has 0.28, cut to zero,
    // which leaves 7.
    float a, b, expected;
  } cases[] = {{25, 1, 0}, {25, 7, 4}, {7, 25, 7}, {9, 3, 0}, {1234, 100, 34}, {100, 0.5f, 0}, {10, 4, 2}};
  for (const Case& c : cases) {
    ScientificFloat r = ScientificFloat(c.a) % ScientificFloat(c.b);
    EXPECT_NEAR(static_cast<double>(r), c.expected, 1e-3) << c.a << " mod " << c.b << " = " << r.ToString();
  }
}

TEST(ScientificFloatTest, ConversionsAndText) {
  ExpectValue(ScientificFloat(1500.0f), 1.5f, 3);
  ExpectValue(ScientificFloat(-2.5e-4), -2.5f, -4);
  ExpectValue(ScientificFloat(1e300), 1.0f, 300);
  ExpectValue(ScientificFloat(std::uint64_t{18446744073709551615u}), 1.844674f, 19);
  ExpectValue(ScientificFloat(0), 0, 0);
  // The smallest positive float itself still counts as zero.
  ExpectValue(ScientificFloat(std::numeric_limits<float>::denorm_min()), 0, 0);
  EXPECT_EQ(ScientificFloat(1.5f, 3).ToString(), "1.5E+3");
  EXPECT_EQ(ScientificFloat(2.5f, -4).ToString(), "2.5E-4");
  EXPECT_DOUBLE_EQ(static_cast<double>(ScientificFloat(1.5f, 3)), 1500.0);
  EXPECT_TRUE(std::isinf(static_cast<double>(ScientificFloat(1.0f, 400))));
  EXPECT_EQ(static_cast<std::uint64_t>(ScientificFloat(4.5f, 1)), 45u);
  EXPECT_EQ(static_cast<std::uint64_t>(ScientificFloat(1.0f, 40)), std::numeric_limits<std::uint64_t>::max());
}

TEST(ScientificFloatTest, SettersRaiseOnlyOnChange) {
  ScientificFloat v(1.0f, 2);
  int raised = 0;
  auto c = v.PropertyChanged().Connect([&] { ++raised; });
  v.SetPrefix(1.0f);
  v.SetPower(2);
  EXPECT_EQ(raised, 0);
  // The copy shares v's state, so setting its power raises v's event and changes v's power.
  ScientificFloat shared = v;
  shared.SetPower(3);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(v.Power(), 3);
}

TEST(ScientificFloatExtensionsTest, ParseDigitStrings) {
  struct Case {
    const char* text;
    float prefix;
    // The power is the number of digits after the first nonzero one: 000120 leaves 120, which is
    // 1.2E+2. A point, sign or letter makes the whole text zero.
    int power;
  } cases[] = {{"123456789", 1.23456f, 8}, {"0", 0, 0}, {"05", 5, 0}, {"000120", 1.2f, 2},
               {"0000", 0, 0},           {"", 0, 0},  {"12a", 0, 0}, {"1.5", 0, 0}, {"-5", 0, 0}, {"7", 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScientificFloat v;
    EXPECT_NO_THROW(v = Extensions::ParseScientificFloat(c.text));
    ExpectValue(v, c.prefix, c.power);
  }
}

TEST(ScientificFloatExtensionsTest, ParseExponentStrings) {
  ExpectValue(Extensions::ParseScientificFloatString("1.5E3"), 1.5f, 3);
  ExpectValue(Extensions::ParseScientificFloatString("2.5e-4"), 2.5f, -4);
  ExpectValue(Extensions::ParseScientificFloatString("0e0"), 0, 0);
  for (const char* bad : {"15", "e3", "1.5e", "x1e2", "1e2x"}) {
    EXPECT_THROW(Extensions::ParseScientificFloatString(bad), std::invalid_argument) << bad;
  }
}

TEST(ScientificFloatExtensionsTest, BeautifyAndPostfixes) {
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.25f, 3), 2), "1.25k");
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(2.5f, 7), 2), "25m");
  // 1.2345E+10 is 12.345 in its group, expected to round up to 12.35.
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.2345f, 10), 2), "12.35b");
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(1.0f, 15), 0), "1aa");
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(9.99f, 2), 2), "999");
  EXPECT_EQ(Extensions::Beautify(ScientificFloat(4.0f, -1), 2), "0");
  struct Case {
    int power;
    const char* postfix;
  } cases[] = {{0, ""},     {2, ""},      {3, "k"},     {6, "m"},     {9, "b"},     {12, "t"},
               {15, "aa"},  {18, "ab"},   {90, "az"},   {93, "ba"},   {2042, "zz"}, {2043, "baa"}};
  for (const Case& c : cases) EXPECT_EQ(Extensions::PresentationPostFix(c.power), c.postfix) << c.power;
  const std::string last = Extensions::PresentationPostFix(std::numeric_limits<int>::max());
  for (char ch : last) EXPECT_TRUE(ch >= 'a' && ch <= 'z') << last;
}

TEST(ScientificFloatExtensionsTest, RoundFloorAndClampChangeInPlace) {
  ScientificFloat v(1.23456f, 5);
  // Round takes its argument by value, but that copy shares v's state, so v itself is rounded.
  ScientificFloat r = Extensions::Round(v, 2);
  EXPECT_TRUE(r.SameInstance(v));
  EXPECT_FLOAT_EQ(v.Prefix(), 1.23f);
  ScientificFloat w(1.999f, 1);
  Extensions::FloorToInt(w, 3);  // only one decimal: the power is 1
  EXPECT_FLOAT_EQ(w.Prefix(), 1.9f);
  EXPECT_FLOAT_EQ(NumberExtensions::Clamp(5, 3, 1), 3);
  EXPECT_FLOAT_EQ(NumberExtensions::Clamp(-5, 3, 1), 1);
  // The seed is fixed. Factors from 0.9 to 1.2 put 1000 between 900 and 1200, and the bounds leave
  // a little room for float rounding.
  engine::Random::InitState(3);
  for (int i = 0; i < 50; ++i) {
    double x = static_cast<double>(Extensions::Random(ScientificFloat(1.0f, 3), 0.1f, 0.2f));
    EXPECT_GE(x, 899.99);
    EXPECT_LE(x, 1200.01);
  }
}

}  // namespace
}  // namespace Vantrel::FloatingPoint
