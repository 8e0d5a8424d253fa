/*
 * Exercises DateTime and TimeSpan from the outside: calendar arithmetic, text in and out, Unix and
 * binary forms, zone conversion and clock readings. Many tests walk a table of inputs with
 * expected results, built with At. DateTime equality ignores the kind, so tests that care about it
 * compare Kind() separately. Tests whose results depend on the local zone hold a ScopedTimeZone;
 * it changes the environment of the whole process, so they must not overlap with zone-dependent
 * code on another thread.
 */
#include "engine/datetime/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace engine {
namespace {

// A rejected date is recorded as a failure, but the test goes on with MinValue. EXPECT is needed
// here because the ASSERT macros return without a value and so work only in void functions.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0,
            DateTimeKind kind = DateTimeKind::Unspecified) {
  auto v = DateTime::Create(y, mo, d, h, mi, s, ms, kind);
  EXPECT_TRUE(v.has_value()) << y << "-" << mo << "-" << d;
  return v.value_or(DateTime::MinValue());
}

// Pins the process time zone for the test and puts the previous one back afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The text is copied into a string before setenv runs, because the pointer from getenv may go
    // stale once the variable changes.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    // The C library keeps its own parsed copy of the zone, which tzset refreshes from TZ.
    tzset();
  }
  ~ScopedTimeZone() {
    // Unset and set-but-empty are different states for TZ, so the optional tells which one to
    // restore.
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    // Without this second call the library could go on using the test's zone after the variable is
    // restored.
    tzset();
  }
  // A copy would restore the zone a second time when destroyed, possibly in the middle of another
  // scope.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Central European time with its summer rule, written out so no zone database is needed.
constexpr const char* kBerlinRule = "CET-1CEST,M3.5.0,M10.5.0/3";

class DateTimeTest : public ::testing::Test {};

// Three routes to the leap rule must agree. 1900 divides by 100 but not by 400, so February has 28
// days and the 29th is refused; 2000 divides by 400, so the 29th exists.
TEST_F(DateTimeTest, LeapYearsFollowTheGregorianRule) {
  struct Case {
    int year;
    bool leap;
  };
  for (const Case& c : std::vector<Case>{{1, false}, {4, true}, {100, false}, {400, true}, {1600, true},
                                         {1900, false}, {2000, true}, {2023, false}, {2024, true},
                                         {2100, false}, {9996, true}, {9999, false}}) {
    EXPECT_EQ(DateTime::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DateTime::DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    EXPECT_EQ(DateTime::Create(c.year, 2, 29).has_value(), c.leap) << c.year;
  }
}

// For each month the last day must be accepted and the next one refused: April has length 30, so
// 30 April is valid and 31 April is not.
TEST_F(DateTimeTest, MonthEndsAndInvalidComponentsAreRejected) {
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(DateTime::DaysInMonth(2023, m), lengths[m - 1]) << m;
    EXPECT_TRUE(DateTime::Create(2023, m, lengths[m - 1]).has_value()) << m;
    EXPECT_FALSE(DateTime::Create(2023, m, lengths[m - 1] + 1).has_value()) << m;
  }
  struct Bad {
    int y, mo, d, h, mi, s, ms;
  };
  // Each row breaks a single component by one step past its limit, so a row that is wrongly
  // accepted points at one missing bound. Second 60 is refused, which rules out leap seconds.
  for (const Bad& b : std::vector<Bad>{{0, 1, 1, 0, 0, 0, 0},      {10000, 1, 1, 0, 0, 0, 0},
                                       {2023, 0, 1, 0, 0, 0, 0},   {2023, 13, 1, 0, 0, 0, 0},
                                       {2023, 1, 0, 0, 0, 0, 0},   {2023, 1, 1, 24, 0, 0, 0},
                                       {2023, 1, 1, -1, 0, 0, 0},  {2023, 1, 1, 0, 60, 0, 0},
                                       {2023, 1, 1, 0, 0, 60, 0},  {2023, 1, 1, 0, 0, 0, 1000}}) {
    EXPECT_FALSE(DateTime::Create(b.y, b.mo, b.d, b.h, b.mi, b.s, b.ms).has_value())
        << b.y << "-" << b.mo << "-" << b.d << " " << b.h << ":" << b.mi << ":" << b.s << "." << b.ms;
  }
  // A month outside 1 to 12 has length 0, so callers get a number back rather than an error.
  EXPECT_EQ(DateTime::DaysInMonth(2023, 13), 0);
}

TEST_F(DateTimeTest, ComponentsOfKnownDates) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
    DayOfWeek dow;
    int dayOfYear;
  };
  // The day of the year counts from 1: 29 February 2000 is 31 + 29 = 60, and 23 December 2026 is
  // 365 - 8 = 357. The first and last rows sit on the range's first and last day.
  for (const Case& c : std::vector<Case>{
           {1, 1, 1, 0, 0, 0, 0, DayOfWeek::Monday, 1},
           {1970, 1, 1, 0, 0, 0, 0, DayOfWeek::Thursday, 1},
           {2000, 2, 29, 12, 30, 45, 500, DayOfWeek::Tuesday, 60},
           {2024, 12, 31, 23, 59, 59, 999, DayOfWeek::Tuesday, 366},
           {2026, 12, 23, 10, 5, 9, 0, DayOfWeek::Wednesday, 357},
           {9999, 12, 31, 23, 59, 59, 999, DayOfWeek::Friday, 365},
       }) {
    const DateTime t = At(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    EXPECT_EQ(t.Year(), c.y);
    EXPECT_EQ(t.Month(), c.mo);
    EXPECT_EQ(t.Day(), c.d);
    EXPECT_EQ(t.Hour(), c.h);
    EXPECT_EQ(t.Minute(), c.mi);
    EXPECT_EQ(t.Second(), c.s);
    EXPECT_EQ(t.Millisecond(), c.ms);
    EXPECT_EQ(t.DayOfWeek(), c.dow) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(t.DayOfYear(), c.dayOfYear);
    // Date and TimeOfDay split the tick count at midnight; together they must account for the
    // whole value.
    EXPECT_EQ(t.Date(), At(c.y, c.mo, c.d));
    EXPECT_EQ(t.TimeOfDay(), TimeSpan::FromParts(0, c.h, c.mi, c.s, c.ms));
  }
  EXPECT_EQ(DateTime::MinValue().Ticks(), 0);
  // One millisecond is 10,000 ticks, so its last tick is 9,999 after its start. MaxValue is that
  // tick of the year 9999, not the last whole millisecond.
  EXPECT_EQ(DateTime::MaxValue(), DateTime(At(9999, 12, 31, 23, 59, 59, 999).Ticks() + 9999));
  EXPECT_EQ(DateTime::UnixEpoch(), At(1970, 1, 1));
}

// A plain counter of year, month and day runs beside the tick count, so the split into components
// is compared with simple counting instead of with another formula. Only DaysInMonth is shared
// with the code under test.
TEST_F(DateTimeTest, EveryDayOfTheRangeSplitsAndRebuildsToItself) {
  int year = 1, month = 1, day = 1;
  // MaxTicks lies inside the last day, so the division rounds down to that day's zero-based
  // number, 3,652,058, and the loop must include it.
  const std::int64_t lastDay = DateTime::MaxTicks / TimeSpan::TicksPerDay;
  for (std::int64_t n = 0; n <= lastDay; ++n) {
    const DateTime t(n * TimeSpan::TicksPerDay);
    if (t.Year() != year || t.Month() != month || t.Day() != day) {
      // FAIL leaves the test at the first wrong day; one bad leap rule would otherwise print a
      // message for a huge number of days.
      FAIL() << "day " << n << " reads " << t.Year() << "-" << t.Month() << "-" << t.Day() << ", expected " << year
             << "-" << month << "-" << day;
    }
    if (++day > DateTime::DaysInMonth(year, month)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  // The step after 31 December 9999 rolls the counter into the year 10000, which shows that the
  // loop reached the last day.
  EXPECT_EQ(year, 10000);
}

TEST_F(DateTimeTest, StandardAndCustomFormats) {
  struct Case {
    DateTime value;
    const char* format;
    DateCulture culture;
    const char* expected;
  };
  const DateTime sample = At(2026, 12, 23, 10, 5, 9);
  const DateCulture inv = DateCulture::Invariant;
  const DateCulture gb = DateCulture::EnGb;
  // A single letter picks a standard format, while in a longer pattern the same letter is a field:
  // "d" alone is the short date, but "d MMM yy" starts with the day. "fff" keeps trailing zeros
  // and "FFF" drops them, so 120 ms gives ".12" and 0 ms loses the dot as well. Hour 0 reads as 12
  // AM. Quotes and backslashes mark literal text. "o" writes seven fraction digits, one for each
  // decimal place down to a tick, and adds Z for UTC.
  for (const Case& c : std::vector<Case>{
           {sample, "G", inv, "12/23/2026 10:05:09"},
           {sample, "G", gb, "23/12/2026 10:05:09"},
           {sample, "D", gb, "23 December 2026"},
           {sample, "D", inv, "Wednesday, 23 December 2026"},
           {sample, "d", inv, "12/23/2026"},
           {sample, "s", inv, "2026-12-23T10:05:09"},
           {sample, "o", inv, "2026-12-23T10:05:09.0000000"},
           {sample.SpecifyKind(DateTimeKind::Utc), "o", inv, "2026-12-23T10:05:09.0000000Z"},
           {At(2023, 12, 8), "D", gb, "08 December 2023"},
           {DateTime::MinValue(), "G", inv, "01/01/0001 00:00:00"},
           {DateTime::MinValue(), "o", inv, "0001-01-01T00:00:00.0000000"},
           {DateTime::MaxValue(), "o", inv, "9999-12-31T23:59:59.9999999"},
           {DateTime::MaxValue(), "G", inv, "12/31/9999 23:59:59"},
           {At(2026, 3, 4, 15, 7, 8, 120), "yyyy-MM-dd HH:mm:ss.fff", inv, "2026-03-04 15:07:08.120"},
           {At(2026, 3, 4, 15, 7, 8, 120), "ss.FFF", inv, "08.12"},
           {At(2026, 3, 4, 15, 7, 8), "ss.FFF", inv, "08"},
           {At(2026, 3, 4, 15, 7, 8), "h:mm tt", inv, "3:07 PM"},
           {At(2026, 3, 4, 0, 7, 8), "hh:mm tt", inv, "12:07 AM"},
           {At(2026, 3, 4), "d MMM yy, ddd", inv, "4 Mar 26, Wed"},
           {At(2026, 3, 4), "'Day' d \\o\\f M", inv, "Day 4 of 3"},
           {At(5, 3, 4), "yyyy y", inv, "0005 5"},
       }) {
    EXPECT_EQ(c.value.ToString(c.format, c.culture), c.expected) << c.format;
  }
  // With no arguments the result is the invariant "G" text.
  EXPECT_EQ(sample.ToString(), "12/23/2026 10:05:09");
}

TEST_F(DateTimeTest, ParsingAcceptsTheInvariantLongDateAndIsoForms) {
  struct Case {
    const char* text;
    std::optional<DateTime> expected;
  };
  const auto utc = [](DateTime t) { return t.SpecifyKind(DateTimeKind::Utc); };
  // Slash dates are month first, so "13/01/2026" fails on month 13 instead of being read as day
  // first. Outer spaces and the letter case of month names do not matter, but two-digit years,
  // trailing words and unpadded ISO fields are refused. Seven fraction digits reach single ticks,
  // so ".1234567" adds 1,234,567; an eighth digit would be finer than a tick and is refused.
  for (const Case& c : std::vector<Case>{
           {"12/23/2026 10:05:09", At(2026, 12, 23, 10, 5, 9)},
           {"1/2/2026 3:04", At(2026, 1, 2, 3, 4)},
           {"  12/23/2026  ", At(2026, 12, 23)},
           {"01/01/0001 00:00:00", DateTime::MinValue()},
           {"23 December 2026", At(2026, 12, 23)},
           {"08 december 2023", At(2023, 12, 8)},
           {"8 Dec 2023", At(2023, 12, 8)},
           {"Wednesday, 23 December 2026", At(2026, 12, 23)},
           {"2026-12-23", At(2026, 12, 23)},
           {"2026-12-23T10:05", At(2026, 12, 23, 10, 5)},
           {"2026-12-23T10:05:09.1234567", DateTime(At(2026, 12, 23, 10, 5, 9).Ticks() + 1'234'567)},
           {"2026-12-23T10:05:09.5Z", utc(At(2026, 12, 23, 10, 5, 9, 500))},
           {"9999-12-31T23:59:59.9999999", DateTime::MaxValue()},
           {"13/01/2026", std::nullopt},
           {"02/29/2023", std::nullopt},
           {"12/23/26", std::nullopt},
           {"12/23/2026 24:00:00", std::nullopt},
           {"12/23/2026 10:05:09 later", std::nullopt},
           {"31 Smarch 2026", std::nullopt},
           {"2026-1-2", std::nullopt},
           {"2026-12-23T10:05:09.12345678", std::nullopt},
           {"2026-12-23T10:05:09+25:00", std::nullopt},
           {"0001-01-01T00:00:00+01:00", std::nullopt},  // the instant is before the range
           {"", std::nullopt},
       }) {
    const auto parsed = DateTime::Parse(c.text);
    // This has to be an ASSERT: once both sides agree on having a value, the dereferences below
    // are valid.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << "'" << c.text << "'";
    if (parsed) {
      EXPECT_EQ(parsed->Ticks(), c.expected->Ticks()) << c.text;
      EXPECT_EQ(parsed->Kind(), c.expected->Kind()) << c.text;
    }
  }
  // Parse tries several forms, while these two accept just their own, so neither may take the
  // other's text.
  EXPECT_FALSE(DateTime::ParseInvariant("2026-12-23").has_value());
  EXPECT_FALSE(DateTime::ParseIso8601("12/23/2026").has_value());
}

TEST_F(DateTimeTest, FormattedTextReadsBackToTheSameValue) {
  // The Local row needs a known zone, since its "o" text carries the offset. 1 July 12:00 is
  // written with +02:00, which names 10:00 UTC and must come back as 12:00 Local.
  const ScopedTimeZone zone(kBerlinRule);
  // The extra tick on the leap day reaches the seventh fraction digit, and the two range ends show
  // that reading back does not overflow.
  for (const DateTime& t : {DateTime::MinValue(), DateTime::MaxValue(), At(2026, 12, 23, 10, 5, 9, 7),
                            DateTime(At(2024, 2, 29).Ticks() + 1, DateTimeKind::Utc),
                            At(2026, 7, 1, 12, 0, 0, 0, DateTimeKind::Local)}) {
    const auto iso = DateTime::ParseIso8601(t.ToString("o"));
    ASSERT_TRUE(iso.has_value()) << t.ToString("o");
    EXPECT_EQ(iso->Ticks(), t.Ticks()) << t.ToString("o");
    EXPECT_EQ(iso->Kind(), t.Kind()) << t.ToString("o");
    // "G" keeps whole seconds, the long date whole days.
    EXPECT_EQ(DateTime::ParseInvariant(t.ToString("G"))->Ticks(), t.Ticks() - t.Ticks() % TimeSpan::TicksPerSecond);
    // The long date has no time part, so the value read back is midnight of the same day.
    EXPECT_EQ(DateTime::ParseInvariant(t.ToString("D", DateCulture::EnGb))->Ticks(), t.Date().Ticks());
  }
}

TEST_F(DateTimeTest, UnixTimeConversions) {
  struct Case {
    std::int64_t seconds;
    DateTime expected;
  };
  // The fourth row is 20,810 days after the epoch: 20,810 * 86,400 + 36,309 seconds, and 36,309 is
  // 10:05:09. The last two rows are the first and last whole seconds that a DateTime can hold.
  for (const Case& c : std::vector<Case>{{0, At(1970, 1, 1)},
                                         {1, At(1970, 1, 1, 0, 0, 1)},
                                         {-1, At(1969, 12, 31, 23, 59, 59)},
                                         {1'798'020'309, At(2026, 12, 23, 10, 5, 9)},
                                         {253'402'300'799, At(9999, 12, 31, 23, 59, 59)},
                                         {-62'135'596'800, DateTime::MinValue()}}) {
    const DateTime t = DateTime::FromUnixTimeSeconds(c.seconds);
    EXPECT_EQ(t, c.expected) << c.seconds;
    EXPECT_EQ(t.Kind(), DateTimeKind::Utc);
    EXPECT_EQ(t.ToUnixTimeSeconds(), c.seconds);
    EXPECT_EQ(DateTime::FromUnixTimeMilliseconds(c.seconds * 1000), t) << c.seconds;
    EXPECT_EQ(t.ToUnixTimeMilliseconds(), c.seconds * 1000);
  }
  EXPECT_EQ(DateTime::FromUnixTimeMilliseconds(1000), DateTime::FromUnixTimeSeconds(1));
  // One millisecond is 10,000 ticks; a mistake in scale would not show at zero.
  EXPECT_EQ(DateTime::FromUnixTimeMilliseconds(1), DateTime(DateTime::UnixEpochTicks + 10'000));
  // Sub-second instants before the epoch round down, never toward zero.
  EXPECT_EQ(At(1969, 12, 31, 23, 59, 59, 500).ToUnixTimeSeconds(), -1);
  // One tick before the epoch is -0.0001 ms, which rounds down to -1; plain integer division would
  // give 0.
  EXPECT_EQ(DateTime(DateTime::UnixEpochTicks - 1).ToUnixTimeMilliseconds(), -1);
  // Beyond the range the conversions saturate instead of wrapping.
  EXPECT_EQ(DateTime::FromUnixTimeSeconds(INT64_MAX), DateTime::MaxValue());
  EXPECT_EQ(DateTime::FromUnixTimeSeconds(INT64_MIN), DateTime::MinValue());
  // Scaling this count to ticks would overflow 64 bits, so the limit has to be applied before the
  // multiplication.
  EXPECT_EQ(DateTime::FromUnixTimeMilliseconds(INT64_MAX), DateTime::MaxValue());
  // This is the first second past the range. The result is the very last tick, not the last whole
  // second.
  EXPECT_EQ(DateTime::FromUnixTimeSeconds(253'402'300'800), DateTime::MaxValue());
}

// Operators and the Add family clamp to the range, while TryAdd and FromTicks return an empty
// optional, so a caller can choose between a limit and a detectable failure.
TEST_F(DateTimeTest, ArithmeticSaturatesAtTheRangeEnds) {
  const TimeSpan tick(1);
  EXPECT_EQ(DateTime::MaxValue() + tick, DateTime::MaxValue());
  EXPECT_EQ(DateTime::MinValue() - tick, DateTime::MinValue());
  // The exact sum does not fit in 64 bits, so comparing a wrapped sum with the limits would be too
  // late.
  EXPECT_EQ(DateTime::MaxValue() + TimeSpan::MaxValue(), DateTime::MaxValue());
  EXPECT_EQ(DateTime::MinValue() + TimeSpan::MinValue(), DateTime::MinValue());
  // The lowest span has no positive counterpart in 64 bits, so subtracting it must still move up
  // and end at MaxValue.
  EXPECT_EQ(DateTime::MinValue() - TimeSpan::MinValue(), DateTime::MaxValue());
  EXPECT_FALSE(DateTime::MaxValue().TryAdd(tick).has_value());
  EXPECT_FALSE(DateTime::MinValue().TryAdd(-tick).has_value());
  EXPECT_FALSE(DateTime::MinValue().TryAdd(TimeSpan::MaxValue()).has_value());
  EXPECT_EQ(DateTime::MaxValue().TryAdd(-tick)->Ticks(), DateTime::MaxTicks - 1);
  EXPECT_EQ((DateTime::MaxValue() - DateTime::MinValue()).Ticks(), DateTime::MaxTicks);
  // The constructor clamps a negative count to zero, where FromTicks below refuses it.
  EXPECT_EQ(DateTime(-5), DateTime::MinValue());
  EXPECT_FALSE(DateTime::FromTicks(DateTime::MaxTicks + 1).has_value());
  EXPECT_FALSE(DateTime::FromTicks(-1).has_value());

  const DateTime utc = At(2026, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc);
  EXPECT_EQ((utc + TimeSpan::FromSeconds(90)).Kind(), DateTimeKind::Utc);
  EXPECT_EQ(utc.AddSeconds(90), At(2026, 1, 1, 0, 1, 30));
  // A day and a half is 36 hours, taking midnight on 1 January back to noon on 30 December.
  EXPECT_EQ(utc.AddDays(-1.5), At(2025, 12, 30, 12));
  EXPECT_EQ(utc.AddMilliseconds(1), DateTime(utc.Ticks() + TimeSpan::TicksPerMillisecond));
  // Converting a double this large to an integer is undefined in C++, so it must be limited while
  // still a double.
  EXPECT_EQ(utc.AddSeconds(1e300), DateTime::MaxValue());
}

TEST_F(DateTimeTest, CalendarMonthsCutTheDayToTheMonthLength) {
  struct Case {
    DateTime from;
    int months;
    DateTime expected;
  };
  // Months count across years and the day is then cut to fit. From March 2026, 25 months back is
  // 2026 * 12 + 2 - 25 = 24,289 = 2024 * 12 + 1, which is February 2024, so the 31st becomes the
  // 29th. The time of day is kept. A target month outside the range gives the range end itself.
  for (const Case& c : std::vector<Case>{{At(2024, 1, 31, 8), 1, At(2024, 2, 29, 8)},
                                         {At(2023, 1, 31), 1, At(2023, 2, 28)},
                                         {At(2026, 12, 15), 1, At(2027, 1, 15)},
                                         {At(2026, 1, 15), -1, At(2025, 12, 15)},
                                         {At(2026, 3, 31), -25, At(2024, 2, 29)},
                                         {At(9999, 12, 1), 1, DateTime::MaxValue()},
                                         {At(1, 1, 1), -1, DateTime::MinValue()}}) {
    EXPECT_EQ(c.from.AddMonths(c.months), c.expected) << c.from.ToString("o") << " + " << c.months;
  }
  EXPECT_EQ(At(2024, 2, 29).AddYears(1), At(2025, 2, 28));
  EXPECT_EQ(At(2024, 2, 29).AddYears(4), At(2028, 2, 29));
  // Twelve times this year count does not fit in 32 bits, so turning years into months in that
  // width would wrap to a wrong date.
  EXPECT_EQ(At(2024, 2, 29).AddYears(INT32_MAX), DateTime::MaxValue());
  EXPECT_EQ(At(2024, 2, 29).AddYears(INT32_MIN), DateTime::MinValue());
}

TEST_F(DateTimeTest, TimeSpanTotalsPartsAndBounds) {
  // In seconds this is 86,400 + 7,200 + 180 + 4.5 = 93,784.5, the total expected below.
  const TimeSpan span = TimeSpan::FromParts(1, 2, 3, 4, 500);
  EXPECT_EQ(span.Days(), 1);
  EXPECT_EQ(span.Hours(), 2);
  EXPECT_EQ(span.Minutes(), 3);
  EXPECT_EQ(span.Seconds(), 4);
  EXPECT_EQ(span.Milliseconds(), 500);
  EXPECT_DOUBLE_EQ(span.TotalSeconds(), 93'784.5);
  EXPECT_DOUBLE_EQ(span.TotalMilliseconds(), 93'784'500.0);
  EXPECT_DOUBLE_EQ(TimeSpan::FromHours(36).TotalDays(), 1.5);
  EXPECT_DOUBLE_EQ(TimeSpan::FromMinutes(90).TotalHours(), 1.5);
  // Each part of a negative span carries the sign, so the parts still add up to the whole.
  EXPECT_EQ((-span).Days(), -1);
  EXPECT_EQ((-span).Hours(), -2);
  EXPECT_EQ(TimeSpan::FromHours(-23).Days(), 0);  // whole days truncate toward zero

  EXPECT_EQ(TimeSpan::MaxValue() + TimeSpan(1), TimeSpan::MaxValue());
  EXPECT_EQ(TimeSpan::MinValue() - TimeSpan(1), TimeSpan::MinValue());
  // The subtraction cannot be done by adding the negated span: negation saturates to MaxValue, and
  // the sum would be -1 tick instead of zero.
  EXPECT_EQ(TimeSpan::MinValue() - TimeSpan::MinValue(), TimeSpan::Zero());
  EXPECT_EQ(TimeSpan::Zero() - TimeSpan::MinValue(), TimeSpan::MaxValue());
  EXPECT_EQ(-TimeSpan::MinValue(), TimeSpan::MaxValue());
  EXPECT_EQ(TimeSpan::MinValue().Duration(), TimeSpan::MaxValue());
  // NaN compares false with both limits, so clamping alone would let it through to the integer
  // conversion.
  EXPECT_EQ(TimeSpan::FromSeconds(std::nan("")), TimeSpan::Zero());
  EXPECT_EQ(TimeSpan::FromSeconds(1e300), TimeSpan::MaxValue());
  EXPECT_EQ(TimeSpan::FromSeconds(-1e300), TimeSpan::MinValue());
  EXPECT_EQ(TimeSpan::FromDays(1e15), TimeSpan::MaxValue());
  EXPECT_EQ(TimeSpan::FromParts(INT64_MAX, 0, 0, 0), TimeSpan::MaxValue());

  struct Text {
    TimeSpan span;
    const char* expected;
  };
  // Days and fraction appear only when they are not zero, and the sign stands once in front. The
  // lowest span must print in full although its magnitude does not fit a positive 64-bit count.
  for (const Text& t : std::vector<Text>{{TimeSpan::Zero(), "00:00:00"},
                                         {TimeSpan::FromSeconds(30), "00:00:30"},
                                         {TimeSpan::FromParts(1, 2, 3, 4, 500), "1.02:03:04.5000000"},
                                         {-TimeSpan::FromMinutes(90), "-01:30:00"},
                                         {TimeSpan::MinValue(), "-10675199.02:48:05.4775808"}}) {
    EXPECT_EQ(t.span.ToString(), t.expected);
  }
}

// Equal ticks with different kinds compare equal even where the two values name different
// instants; convert both to one kind before comparing instants.
TEST_F(DateTimeTest, ComparisonsLookAtTicksOnly) {
  const DateTime a = At(2026, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc);
  const DateTime b = At(2026, 1, 1, 0, 0, 0, 0, DateTimeKind::Local);
  EXPECT_EQ(a, b);
  EXPECT_LT(a, a + TimeSpan(1));
  EXPECT_GT(a, a - TimeSpan(1));
  EXPECT_LT(DateTime::MinValue(), DateTime::MaxValue());
  EXPECT_EQ((a + TimeSpan::FromMilliseconds(999)) - a, TimeSpan::FromMilliseconds(999));
}

TEST_F(DateTimeTest, LocalConversionFollowsTheSystemZoneAndItsSummerTime) {
  const ScopedTimeZone zone(kBerlinRule);
  struct Case {
    DateTime utc;
    DateTime local;
  };
  // Winter is one hour ahead of UTC and summer two, so noon gives 13:00 in January and 14:00 in
  // July. At 01:00 UTC on 29 March the local clock jumps from 02:00 to 03:00.
  for (const Case& c : std::vector<Case>{
           {At(2026, 1, 15, 12, 0, 0, 0, DateTimeKind::Utc), At(2026, 1, 15, 13)},
           {At(2026, 7, 15, 12, 0, 0, 0, DateTimeKind::Utc), At(2026, 7, 15, 14)},
           {At(2026, 12, 31, 23, 30, 0, 0, DateTimeKind::Utc), At(2027, 1, 1, 0, 30)},
           {At(2026, 3, 29, 1, 0, 0, 0, DateTimeKind::Utc), At(2026, 3, 29, 3)},  // summer time begins
       }) {
    const DateTime local = c.utc.ToLocalTime();
    EXPECT_EQ(local, c.local) << c.utc.ToString("o");
    EXPECT_EQ(local.Kind(), DateTimeKind::Local);
    // The way back is unique for these rows. A local time in the hour repeated in October names
    // two instants, so such a row need not return to its start.
    const DateTime back = local.ToUniversalTime();
    EXPECT_EQ(back, c.utc) << local.ToString("o");
    EXPECT_EQ(back.Kind(), DateTimeKind::Utc);
    // Unix time converts a Local value to UTC first, so both forms give the same count.
    EXPECT_EQ(local.ToUnixTimeSeconds(), c.utc.ToUnixTimeSeconds());
  }
  EXPECT_EQ(At(2026, 1, 15, 13, 0, 0, 0, DateTimeKind::Local).ToString("o"), "2026-01-15T13:00:00.0000000+01:00");
  EXPECT_EQ(At(2026, 7, 15, 14, 0, 0, 0, DateTimeKind::Local).ToString("zzz"), "+02:00");
  // Unspecified reads as UTC on the way to local and as local on the way to UTC.
  EXPECT_EQ(At(2026, 1, 15, 12).ToLocalTime(), At(2026, 1, 15, 13));
  // The same plain 12:00 is now read as Berlin winter time, one hour ahead, and becomes 11:00 UTC.
  EXPECT_EQ(At(2026, 1, 15, 12).ToUniversalTime(), At(2026, 1, 15, 11));
  // An ISO offset names an instant; it comes back in the local zone.
  const auto parsed = DateTime::ParseIso8601("2026-01-15T12:00:00-05:00");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->Kind(), DateTimeKind::Local);
  // 12:00 at -05:00 is 17:00 UTC, which is 18:00 in Berlin in January.
  EXPECT_EQ(*parsed, At(2026, 1, 15, 18));
  // At the range ends conversion saturates.
  EXPECT_EQ(DateTime::MaxValue().SpecifyKind(DateTimeKind::Utc).ToLocalTime(), DateTime::MaxValue());
  // Berlin is ahead of UTC, so the exact result would lie before tick 0.
  EXPECT_EQ(DateTime::MinValue().SpecifyKind(DateTimeKind::Local).ToUniversalTime(), DateTime::MinValue());
}

TEST_F(DateTimeTest, BinaryFormKeepsKindAndTheLocalInstant) {
  const DateTime utc = At(2026, 12, 23, 10, 5, 9, 0, DateTimeKind::Utc);
  const DateTime plain = At(2026, 12, 23, 10, 5, 9);
  // No zone is pinned here because these kinds must survive the round trip whatever the machine's
  // zone is.
  for (const DateTime& t : {utc, plain, DateTime::MinValue(), DateTime::MaxValue()}) {
    const auto back = DateTime::FromBinary(t.ToBinary());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Ticks(), t.Ticks());
    EXPECT_EQ(back->Kind(), t.Kind());
  }
  EXPECT_EQ(plain.ToBinary(), plain.Ticks());  // an unspecified value is its bare tick count
  // Declared outside the blocks so that a value packed under one zone can be read under another.
  std::int64_t packed = 0;
  {
    const ScopedTimeZone zone(kBerlinRule);
    packed = utc.ToLocalTime().ToBinary();
    EXPECT_EQ(DateTime::FromBinary(packed)->Ticks(), utc.ToLocalTime().Ticks());
    // Just after MinValue the UTC instant is negative and wraps inside the packed form.
    const DateTime early = DateTime(0, DateTimeKind::Local);
    EXPECT_EQ(DateTime::FromBinary(early.ToBinary())->Ticks(), 0);
  }
  {
    // The Berlin scope has already ended, so this zone replaces the machine's own. 10:05:09 UTC
    // was packed as 11:05:09 Berlin time and must now read 10:05:09.
    const ScopedTimeZone zone("UTC0");
    const auto elsewhere = DateTime::FromBinary(packed);
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(elsewhere->Ticks(), utc.Ticks());  // the same instant, read in another zone
    EXPECT_EQ(elsewhere->Kind(), DateTimeKind::Local);
  }
  // Tick counts past the range are refused both bare and with a high bit set, so the check has to
  // look at the ticks apart from the upper bits.
  EXPECT_FALSE(DateTime::FromBinary(DateTime::MaxTicks + 1).has_value());
  EXPECT_FALSE(DateTime::FromBinary(static_cast<std::int64_t>(0x4000'0000'0000'0000) | (DateTime::MaxTicks + 5))
                   .has_value());
}

TEST_F(DateTimeTest, ClockReadingsCarryTheirKind) {
  const DateTime utc = DateTime::UtcNow();
  EXPECT_EQ(utc.Kind(), DateTimeKind::Utc);
  // The two clocks are read at different moments and both drop fractions of a second, hence the
  // tolerance.
  EXPECT_NEAR(static_cast<double>(utc.ToUnixTimeSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
  const DateTime local = DateTime::Now();
  EXPECT_EQ(local.Kind(), DateTimeKind::Local);
  EXPECT_NEAR(static_cast<double>(local.ToUnixTimeSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace engine
