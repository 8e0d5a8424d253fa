/*
 * Runs both KiloFormat overloads over tables of inputs and expected texts, chiefly values beside a
 * tier's edge and the ends of the integer ranges.
 */
#include "game/ui/kilo_formatter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace Game::Scripts {
namespace {

// 12345 is 123 tenths of a thousand, hence 12.3K; 999999 is cut to 999.9K and does not round up to
// 1M.
TEST(KiloFormatterTest, ThirtyTwoBitTable) {
  struct Case {
    int in;
    const char* out;
  } cases[] = {
      {0, "0"},         {999, "999"},         {1000, "1.000"},        {9999, "9.999"},     {-9999, "-9.999"},
      {10000, "10K"},   {-10000, "-10K"},     {12345, "12.3K"},       {15900, "15.9K"},    {999999, "999.9K"},
      {1000000, "1M"},  {1250000, "1.2M"},    {999999999, "999.9M"},  {1000000000, "1B"},  {INT_MAX, "2.1B"},
      {INT_MIN, "-2.1B"}, {INT_MIN + 1, "-2.1B"}, {-1, "-1"},
  };
  for (const Case& c : cases) EXPECT_EQ(KiloFormatter::KiloFormat(c.in), c.out) << c.in;
}

// T is the last tier, so larger values just gain digits before it.
TEST(KiloFormatterTest, SixtyFourBitTiersUpToT) {
  struct Case {
    std::int64_t in;
    const char* out;
  } cases[] = {
      {9999, "9.999"},
      {10000, "10K"},
      {999999999999LL, "999.9B"},
      {1000000000000LL, "1T"},
      {1550000000000LL, "1.5T"},
      {-1000000000000LL, "-1T"},
      {INT64_MAX, "9223372T"},
      {INT64_MIN, "-9223372T"},
  };
  for (const Case& c : cases) EXPECT_EQ(KiloFormatter::KiloFormat(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace Game::Scripts
